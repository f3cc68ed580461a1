/*
 * A reports window: the user picks a kind, a period and a scope, and Show starts a CReportRun that
 * works on its own thread and opens its own database connection. A timer polls the run every
 * POLL_MS until it is done, failed or cancelled. The finished table then shows through
 * CReportTableModel, which reads the run's table directly, and the chart below follows the
 * selected row. For compliance reports, picking a lift whose timeline is not loaded starts a
 * second, timeline-only run. PDF and CSV export write the run's last data; UpdateStates keeps the
 * buttons in step with the run.
 */
#include "ReportsDlg.h"

#include "GuiText.h"
#include "MORADoc.h"
#include "MessageBox.h"
#include "ReportCharts.h"
#include "ReportPdf.h"
#include "Translate.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

// The report's table as the run holds it.
class CReportTableModel : public QAbstractTableModel {
public:
    // Reads the run's table by reference and keeps no copy, so the run must outlive the model and
    // Reset must follow every change of the table.
    CReportTableModel(const CReportRun& run, QObject* parent) : QAbstractTableModel(parent), m_run(run) {}

    void Reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat table: only the invisible root has rows and columns.
        return parent.isValid() ? 0 : static_cast<int>(m_run.Table().Rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_run.Table().Header.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& rows = m_run.Table().Rows;
        // Rows past the end and cells missing from short rows show as empty.
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows.size()) {
            return {};
        }
        const auto& row = rows[static_cast<std::size_t>(index.row())];
        const auto column = static_cast<std::size_t>(index.column());
        if (column >= row.size()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return Gui::Q(row[column]);
        }
        if (role == Qt::TextAlignmentRole) {
            const auto& numeric = m_run.Table().Numeric;
            // Figures are right-aligned and text left-aligned, as in the PDF.
            const bool figure = column < numeric.size() && numeric[column];
            return QVariant::fromValue(Qt::Alignment(figure ? Qt::AlignRight : Qt::AlignLeft) |
                                       Qt::AlignVCenter);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const auto& header = m_run.Table().Header;
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            static_cast<std::size_t>(section) < header.size()) {
            // Two lines where the heading has a qualifier, so that the columns stay narrow.
            QString text = Gui::Q(header[static_cast<std::size_t>(section)]);
            // A heading such as "Alarms, total (count)" becomes three lines: "Alarms,", "total"
            // and "(count)".
            return text.replace(QStringLiteral(", "), QStringLiteral(",\n"))
                .replace(QStringLiteral(" ("), QStringLiteral("\n("));
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    const CReportRun& m_run;
};

namespace {

// Interval in milliseconds of the timer that polls the run for progress and its end.
constexpr int POLL_MS = 50;

// The first day of the month before the current one; with m_to set one day before the current
// month's first, the default period is the whole previous month.
QDate FirstOfLastMonth() {
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1).addMonths(-1);
}

CDateTime FromQt(const QDate& date) {
    return CDateTime::FromLocal(date.year(), date.month(), date.day());
}

} // namespace

// The run opens its connection through this lambda, which reads m_database when called, so OnShow
// and ShowChart set m_database before each Start.
CReportsDlg::CReportsDlg(CMORADoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setObjectName(QStringLiteral("ReportsDlg"));
    setWindowTitle(Gui::Tr("IDS_REPORTS_CAPTION"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    m_run = std::make_unique<CReportRun>(
        [this](std::string& error) { return OpenReportConnection(m_database, error); }, doc.Clock());

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("reportKind"));
    m_kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Request casts the selected index straight to EReportKind, so these items must follow that
    // enum's order.
    for (const char* tag : {"IDS_REPORT_COMPLIANCE", "IDS_REPORT_HANDLING", "IDS_REPORT_ACTIVITY"}) {
        m_kind->addItem(Gui::Tr(tag));
    }
    m_from = new QDateEdit(FirstOfLastMonth(), this);
    m_from->setObjectName(QStringLiteral("fromDate"));
    m_to = new QDateEdit(FirstOfLastMonth().addMonths(1).addDays(-1), this);
    m_to->setObjectName(QStringLiteral("toDate"));
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("scope"));
    m_scope->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Index 0 is every lift, 1 one lift and 2 one customer; Request and UpdateStates test these
    // indexes.
    for (const char* tag : {"IDS_REPORT_ALL_LIFTS", "IDS_REPORTS_SCOPE_LIFT", "IDS_REPORTS_SCOPE_CUSTOMER"}) {
        m_scope->addItem(Gui::Tr(tag));
    }
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("scopeKey"));
    m_key->setMinimumWidth(fontMetrics().averageCharWidth() * 18);
    m_show = new QPushButton(Gui::Tr("IDS_REPORTS_RUN"), this);
    m_show->setObjectName(QStringLiteral("showButton"));
    m_show->setDefault(true);
    m_cancel = new QPushButton(Gui::Tr("IDS_REPORTS_CANCEL"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(Gui::Tr("IDS_REPORTS_KIND"), this), 0, 0);
    filters->addWidget(m_kind, 0, 1);
    filters->addWidget(new QLabel(Gui::Tr("IDS_REPORTS_FROM"), this), 0, 2);
    filters->addWidget(m_from, 0, 3);
    filters->addWidget(new QLabel(Gui::Tr("IDS_REPORTS_TO"), this), 0, 4);
    filters->addWidget(m_to, 0, 5);
    filters->addWidget(new QLabel(Gui::Tr("IDS_REPORTS_SCOPE"), this), 1, 0);
    filters->addWidget(m_scope, 1, 1);
    // The key field spans columns 2 to 5; column 6 stretches and pushes the buttons to the right
    // edge.
    filters->addWidget(m_key, 1, 2, 1, 4);
    filters->addWidget(m_show, 0, 7);
    filters->addWidget(m_cancel, 1, 7);
    filters->setColumnStretch(6, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_status, 2);

    m_model = new CReportTableModel(*m_run, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("reportTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setWordWrap(false);
    m_chart = new QChartView(this);
    m_chart->setObjectName(QStringLiteral("reportChart"));
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumHeight(220);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chart);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    m_pdf = new QPushButton(Gui::Tr("IDS_REPORTS_PDF"), this);
    m_pdf->setObjectName(QStringLiteral("pdfButton"));
    m_csv = new QPushButton(Gui::Tr("IDS_REPORTS_CSV"), this);
    m_csv->setObjectName(QStringLiteral("csvButton"));
    auto* close = new QPushButton(Gui::Tr("IDS_REPORTS_CLOSE"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pdf);
    buttons->addWidget(m_csv);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addLayout(progressRow);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(POLL_MS);
    connect(m_timer, &QTimer::timeout, this, &CReportsDlg::OnTimer);
    connect(m_show, &QPushButton::clicked, this, &CReportsDlg::OnShow);
    connect(m_cancel, &QPushButton::clicked, this, &CReportsDlg::OnCancel);
    connect(m_pdf, &QPushButton::clicked, this, &CReportsDlg::OnExportPdf);
    connect(m_csv, &QPushButton::clicked, this, &CReportsDlg::OnExportCsv);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_scope, &QComboBox::currentIndexChanged, this, &CReportsDlg::UpdateStates);
    connect(m_key, &QLineEdit::textChanged, this, &CReportsDlg::UpdateStates);
    // A new current row redraws the chart; for compliance reports that chart is the row's lift.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CReportsDlg::ShowChart);

    // Sized in character units of the dialog's font, then capped at 90% of the screen's free area.
    QSize size(fontMetrics().averageCharWidth() * 150, fontMetrics().height() * 44);
    if (const QScreen* s = screen(); s != nullptr && s->availableGeometry().isValid()) {
        size = size.boundedTo(s->availableGeometry().size() * 0.9);
    }
    resize(size);
    UpdateStates();
}

CReportsDlg::~CReportsDlg() = default;

// The close button only hides the dialog, so showing it again keeps the last report and filters.
void CReportsDlg::ShowDialog() {
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

SReportRequest CReportsDlg::Request() const {
    SReportRequest request;
    // An empty combo gives -1, which is clamped to the first kind.
    request.Kind = static_cast<EReportKind>(std::max(0, m_kind->currentIndex()));
    request.Filter.From = FromQt(m_from->date());
    request.Filter.To = FromQt(m_to->date());
    const std::string key = Gui::S(m_key->text().trimmed());
    // The trimmed key becomes the lift or the customer filter by scope; with every lift it is
    // ignored.
    if (m_scope->currentIndex() == 1) {
        request.Filter.Lift = key;
    } else if (m_scope->currentIndex() == 2) {
        request.Filter.Customer = key;
    }
    return request;
}

void CReportsDlg::OnShow() {
    // Settings are read again on each run, so a changed database setting takes effect without
    // reopening the dialog.
    m_database = ReportDatabase(m_doc.Settings());
    if (!m_run->Start(Request())) {
        return;
    }
    m_status->setText(Gui::Tr("IDS_REPORTS_RUNNING"));
    m_timer->start();
    UpdateStates();
}

void CReportsDlg::OnCancel() {
    m_run->Cancel();
    m_status->setText(Gui::Tr("IDS_REPORTS_CANCELLED"));
    UpdateStates();
}

// Cancelled only stops the timer; OnCancel has already set the status text.
void CReportsDlg::OnTimer() {
    const CReportRun::EState state = m_run->Poll();
    m_progress->setValue(m_run->Percent());
    if (state == CReportRun::EState::Running) {
        return;
    }
    m_timer->stop();
    if (state == CReportRun::EState::Done) {
        ShowResult();
    } else if (state == CReportRun::EState::Failed) {
        Report(m_run->Error(), true);
    }
    UpdateStates();
}

void CReportsDlg::ShowResult() {
    // A timeline-only run fetched one lift's timeline and left the table as it was, so the model,
    // column widths and selection are kept.
    if (!m_run->TimelineOnly()) {
        m_model->Reset();
        m_table->resizeColumnsToContents();
        if (m_model->rowCount() > 0) {
            m_table->selectRow(0);
        }
    }
    m_status->setText(
        Gui::Q(Text::TrF("IDS_REPORTS_ROWS", std::to_string(m_run->Table().Rows.size()).c_str())));
    ShowChart();
}

void CReportsDlg::ShowChart() {
    const SReportData& data = m_run->Data();
    std::unique_ptr<QChart> chart;
    switch (data.Request.Kind) {
    case EReportKind::Activity:
        chart = ReportCharts::Activity(data);
        break;
    case EReportKind::Handling:
        chart = ReportCharts::Handling(data);
        break;
    case EReportKind::Compliance: {
        // Without a current row the first lift is shown; table rows and data.Compliance share the
        // same order.
        const int row = m_table->currentIndex().isValid() ? m_table->currentIndex().row() : 0;
        if (row < 0 || static_cast<std::size_t>(row) >= data.Compliance.size()) {
            break;
        }
        const auto& lift = data.Compliance[static_cast<std::size_t>(row)];
        // If the lift's timeline is not loaded and no run is busy, a run for that lift alone is
        // started. The chart is drawn now from what is loaded, and again when OnTimer sees the run
        // finish and calls ShowResult.
        if (data.Timelines.count(lift.IdCode) == 0 && m_run->CanStart()) {
            // Read on the run's thread; drawn when it is there.
            SReportRequest one = data.Request;
            one.Filter.Lift = lift.IdCode;
            one.Filter.Customer.clear();
            m_database = ReportDatabase(m_doc.Settings());
            if (m_run->Start(one, true)) {
                m_timer->start();
            }
        }
        chart = ReportCharts::Timeline(data, lift);
        break;
    }
    }
    // QChartView gives up ownership of the chart it replaces, so the old one is deleted here; an
    // empty QChart fills the view when there is nothing to draw.
    QChart* old = m_chart->chart();
    m_chart->setChart(chart ? chart.release() : new QChart);
    delete old;
}

void CReportsDlg::UpdateStates() {
    // CanCancel serves as "a run is busy"; every control that would start or export waits for it.
    const bool running = m_run->CanCancel();
    // "One lift" or "one customer" without its key would report on every lift.
    m_show->setEnabled(!running && (m_scope->currentIndex() == 0 || !m_key->text().trimmed().isEmpty()));
    m_cancel->setEnabled(running);
    // Export needs a finished result and no run in progress.
    m_pdf->setEnabled(!running && m_run->CanExport());
    m_csv->setEnabled(!running && m_run->CanExport());
    m_progress->setVisible(running);
    m_key->setEnabled(m_scope->currentIndex() != 0);
}

// The status line always shows the text; failures also raise a warning box.
void CReportsDlg::Report(const std::string& text, bool failure) {
    m_status->setText(Gui::Q(text));
    if (failure) {
        CMessageBox::Show(this, text, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning);
    }
}

bool CReportsDlg::ExportPdf(const QString& path) {
    std::string error;
    // The station name is read from the settings at export time, not from the time of the run.
    if (!CReportPdf::Write(m_run->Data(), ReportStationName(m_doc.Settings()), Gui::S(path), error)) {
        Report(error, true);
        return false;
    }
    Report(Text::TrF("IDS_REPORTS_SAVED", Gui::S(path).c_str()), false);
    return true;
}

bool CReportsDlg::ExportCsv(const QString& path) {
    std::string error;
    if (!WriteWholeFile(Gui::S(path), CCsvWriter::Text(m_run->Table()), error)) {
        Report(Text::TrF("IDS_REPORT_ERR_WRITE", Gui::S(path).c_str(), error.c_str()), true);
        return false;
    }
    Report(Text::TrF("IDS_REPORTS_SAVED", Gui::S(path).c_str()), false);
    return true;
}

void CReportsDlg::OnExportPdf() {
    // The button text's '&' marks a keyboard shortcut, so it is dropped from the file dialog's
    // title.
    const QString path = QFileDialog::getSaveFileName(this, Gui::Tr("IDS_REPORTS_PDF").remove('&'), {},
                                                      QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty()) {
        // Adds the extension only when missing, in any case: "Report" becomes "Report.pdf", while
        // "A.PDF" is kept.
        ExportPdf(path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? path : path + ".pdf");
    }
}

void CReportsDlg::OnExportCsv() {
    const QString path = QFileDialog::getSaveFileName(this, Gui::Tr("IDS_REPORTS_CSV").remove('&'), {},
                                                      QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty()) {
        ExportCsv(path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? path : path + ".csv");
    }
}

// On a language change the run rebuilds its texts, and the table and chart are drawn again in the
// new language.
void CReportsDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        m_run->Retranslate();
        m_model->Reset();
        ShowChart();
    }
}
