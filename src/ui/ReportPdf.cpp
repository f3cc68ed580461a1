/*
 * Lays a finished report out on printer pages and paints it, either onto a printer set up by the
 * caller or into a PDF file. CPdfPainter builds the report's table and all its charts once in its
 * constructor. Paint then measures the page and sizes the table's font and columns. Next it plans
 * the pages, charts first and table rows after, and paints each page's frame and content in that
 * order. Write paints into a ".part" file and renames it onto the target path. MakePdf runs the
 * report against the database, writes the PDF into a temporary directory and hands back its bytes.
 */
#include "ReportPdf.h"

#include "GuiText.h"
#include "ReportCharts.h"
#include "Translate.h"

#include <QChart>
#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Compliance reports stack this many lift timelines on one page, and every other kind gets one
// chart per page; PlanPages and PaintCharts must use the same count.
constexpr int TIMELINES_PER_PAGE = 3;
// Point size of the header, the footer and the table's first try; LayOutTable may shrink only the
// table's font, down to MIN_POINT_SIZE.
constexpr qreal BASE_POINT_SIZE = 8.5;
constexpr qreal MIN_POINT_SIZE = 5.0;

// One planned page: a run of charts or of table rows, given as a start index into m_charts or
// m_table.Rows plus a count, or the one page saying the table has no rows.
struct SPage {
    enum class EKind { Charts, Rows, Empty } kind = EKind::Rows;
    std::size_t first = 0; // first chart or row
    std::size_t count = 0;
};

// Keeps references to the data and the printer, so both must outlive it; the table and every chart
// are built once here and reused on each page.
class CPdfPainter {
public:
    CPdfPainter(const SReportData& data, const std::string& stationName, QPrinter& printer)
        : m_data(data), m_station(Gui::Q(stationName)), m_printer(printer), m_table(CReport::Table(data)),
          m_charts(ReportCharts::All(data)) {}

    // Order matters: geometry and fonts first, then LayOutTable, which sets the row and heading
    // heights, then PlanPages, which needs them to count rows per page, then painting, which needs
    // the page total for "Page n of m". False when the printer will not start, a new page fails,
    // or ending fails.
    bool Paint() {
        QPainter painter;
        if (!painter.begin(&m_printer)) {
            return false;
        }
        // Coordinates start at the corner of the paintable rect, in printer pixels, so the margins
        // are already outside m_area.
        m_area = QRectF(QPointF(0, 0), m_printer.pageLayout().paintRectPixels(m_printer.resolution()).size());
        m_font = QFont(QStringLiteral("DejaVu Sans"));
        m_font.setPointSizeF(BASE_POINT_SIZE);
        const QFontMetricsF base(m_font, &m_printer);
        // The header holds the title line, the period line and a rule; the footer holds one line;
        // the body is everything between them.
        m_headerHeight = base.height() * 3.2;
        m_footerHeight = base.height() * 1.8;
        m_body = QRectF(m_area.left(), m_area.top() + m_headerHeight, m_area.width(),
                        m_area.height() - m_headerHeight - m_footerHeight);
        LayOutTable(painter);
        PlanPages();
        for (std::size_t n = 0; n < m_pages.size(); ++n) {
            // The printer starts on its first page by itself, so newPage is only called before the
            // second and later pages.
            if (n > 0 && !m_printer.newPage()) {
                return false;
            }
            PaintFrame(painter, n);
            const SPage& page = m_pages[n];
            if (page.kind == SPage::EKind::Charts) {
                PaintCharts(painter, page);
            } else if (page.kind == SPage::EKind::Rows) {
                PaintRows(painter, page);
            } else {
                painter.setFont(m_font);
                painter.drawText(m_body, Qt::AlignLeft | Qt::AlignTop,
                                 Gui::Q(Text::Tr("IDS_REPORT_NO_ROWS")));
            }
        }
        return painter.end();
    }

private:
    void LayOutTable(QPainter& painter) {
        // Column widths from the longest cell and the longest word of the heading; the font
        // shrinks until the table fits the page's width.
        m_tableFont = m_font;
        const std::size_t columns = m_table.Header.size();
        // Each pass measures with the current font and, if too wide, scales the size by body width
        // over total: 1.5 times too wide at 8.5 pt gives about 5.67 pt next. Text width is not
        // exactly proportional to size, so passes repeat until the table fits or the floor is
        // reached.
        for (;;) {
            QFontMetricsF metrics(m_tableFont, painter.device());
            QFont bold = m_tableFont;
            bold.setBold(true);
            QFontMetricsF boldMetrics(bold, painter.device());
            // The gap between columns grows with the font; PaintRows gives half of it to each side
            // of a cell.
            m_gap = metrics.averageCharWidth() * 1.6;
            const qreal pad = m_gap;
            m_widths.assign(columns, 0);
            for (std::size_t c = 0; c < columns; ++c) {
                // Headings are split at spaces because PaintRows word-wraps them, so only the
                // longest word must fit the column.
                for (const QString& word : Gui::Q(m_table.Header[c]).split(' ')) {
                    m_widths[c] = std::max(m_widths[c], boldMetrics.horizontalAdvance(word) + pad);
                }
            }
            for (const auto& row : m_table.Rows) {
                // Cells beyond the header's count are never measured, and rows shorter than the
                // header leave the other columns as they are.
                for (std::size_t c = 0; c < columns && c < row.size(); ++c) {
                    m_widths[c] = std::max(m_widths[c], metrics.horizontalAdvance(Gui::Q(row[c])) + pad);
                }
            }
            qreal total = 0;
            for (const qreal w : m_widths) {
                total += w;
            }
            // At the floor the loop stops even if the table is still wider than the body.
            if (total <= m_body.width() || m_tableFont.pointSizeF() <= MIN_POINT_SIZE) {
                // Long names are cut at the page's edge rather than shrunk to nothing.
                const qreal spare = total < m_body.width() && total > 0 ? m_body.width() / total : 1.0;
                for (qreal& w : m_widths) {
                    w *= std::min<qreal>(spare, 1.25);
                }
                break;
            }
            m_tableFont.setPointSizeF(
                std::max(MIN_POINT_SIZE, m_tableFont.pointSizeF() * m_body.width() / total));
        }
        QFontMetricsF metrics(m_tableFont, painter.device());
        m_rowHeight = metrics.height() * 1.35;
        m_headingHeight = metrics.height() * 3.3;
    }

    // Chart pages come first, then row pages; an empty table adds one Empty page after the charts,
    // so the document never has zero pages.
    void PlanPages() {
        const std::size_t perPage = m_data.Request.Kind == EReportKind::Compliance ? TIMELINES_PER_PAGE : 1;
        for (std::size_t i = 0; i < m_charts.size(); i += perPage) {
            m_pages.push_back({SPage::EKind::Charts, i, std::min(perPage, m_charts.size() - i)});
        }
        // Rows per page is what fits below the heading, at least 1: a body of 1000 with a heading
        // of 60 and rows of 20 holds 47.
        const std::size_t rowsPerPage = std::max<std::size_t>(
            1, static_cast<std::size_t>((m_body.height() - m_headingHeight) / m_rowHeight));
        for (std::size_t i = 0; i < m_table.Rows.size(); i += rowsPerPage) {
            m_pages.push_back({SPage::EKind::Rows, i, std::min(rowsPerPage, m_table.Rows.size() - i)});
        }
        if (m_table.Rows.empty()) {
            m_pages.push_back({SPage::EKind::Empty, 0, 0});
        }
    }

    // Drawn on every page: the station and report title in bold at 1.35 times the base size, the
    // period and scope line, a rule half a line above the body, and a footer with the time made on
    // the left and the page number on the right.
    void PaintFrame(QPainter& painter, std::size_t n) {
        const SReportFilter& filter = m_data.Request.Filter;
        QFont bold = m_font;
        bold.setBold(true);
        bold.setPointSizeF(BASE_POINT_SIZE * 1.35);
        painter.setPen(Qt::black);
        painter.setFont(bold);
        const QFontMetricsF boldMetrics(bold, painter.device());
        painter.drawText(QRectF(m_area.left(), m_area.top(), m_area.width(), boldMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         m_station + QStringLiteral(" \u2014 ") +
                             Gui::Q(CReport::Title(m_data.Request.Kind)));
        painter.setFont(m_font);
        const QFontMetricsF metrics(m_font, painter.device());
        const qreal second = m_area.top() + boldMetrics.height() * 1.1;
        painter.drawText(QRectF(m_area.left(), second, m_area.width(), metrics.height()), Qt::AlignLeft,
                         Gui::Q(CReport::PeriodText(filter) + "   \u00b7   " + CReport::ScopeText(filter)));
        const qreal rule = m_area.top() + m_headerHeight - metrics.height() * 0.5;
        painter.drawLine(QPointF(m_area.left(), rule), QPointF(m_area.right(), rule));
        const qreal foot = m_area.bottom() - metrics.height();
        painter.drawText(QRectF(m_area.left(), foot, m_area.width(), metrics.height()), Qt::AlignLeft,
                         Gui::Q(Text::TrF("IDS_REPORT_MADE", m_data.Made.Format("%Y-%m-%d %H:%M").c_str())));
        painter.drawText(QRectF(m_area.left(), foot, m_area.width(), metrics.height()), Qt::AlignRight,
                         Gui::Q(Text::TrF("IDS_REPORT_PAGE", std::to_string(n + 1).c_str(),
                                          std::to_string(m_pages.size()).c_str())));
    }

    void PaintCharts(QPainter& painter, const SPage& page) {
        // Slot height follows the per-page count from PlanPages, so a last Compliance page with
        // fewer timelines leaves its lower slots blank; each chart fills 97% of its slot.
        const qreal height =
            m_body.height() / (m_data.Request.Kind == EReportKind::Compliance ? TIMELINES_PER_PAGE : 1);
        for (std::size_t i = 0; i < page.count; ++i) {
            QChart* chart = m_charts[page.first + i].get();
            const QRectF target(m_body.left(), m_body.top() + height * static_cast<qreal>(i), m_body.width(),
                                height * 0.97);
            // Laid out at a screen-like size, then scaled onto the page, so that fonts and
            // markers keep their proportions at the printer's resolution.
            const QSizeF logical(1100, 1100 * target.height() / target.width());
            // The chart stays owned by m_charts; it must be taken back out of the scene before the
            // scene is destroyed, because a QGraphicsScene deletes the items it still holds.
            QGraphicsScene scene;
            scene.addItem(chart);
            chart->setGeometry(QRectF(QPointF(0, 0), logical));
            scene.setSceneRect(QRectF(QPointF(0, 0), logical));
            scene.render(&painter, target, scene.sceneRect());
            scene.removeItem(chart);
        }
    }

    void PaintRows(QPainter& painter, const SPage& page) {
        painter.setFont(m_tableFont);
        QFont bold = m_tableFont;
        bold.setBold(true);
        qreal x = m_body.left();
        painter.setFont(bold);
        for (std::size_t c = 0; c < m_table.Header.size(); ++c) {
            // Headings sit on the bottom of the heading band and may wrap within it; x ends at the
            // table's right edge.
            painter.drawText(QRectF(x + m_gap / 2, m_body.top(), m_widths[c] - m_gap, m_headingHeight),
                             (Numeric(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom |
                                 Qt::TextWordWrap,
                             Gui::Q(m_table.Header[c]));
            x += m_widths[c];
        }
        const qreal top = m_body.top() + m_headingHeight;
        // The rule and the row shading stop at the table's width or at the body's right edge,
        // whichever comes first.
        painter.drawLine(QPointF(m_body.left(), top), QPointF(std::min(x, m_body.right()), top));
        painter.setFont(m_tableFont);
        for (std::size_t r = 0; r < page.count; ++r) {
            const auto& row = m_table.Rows[page.first + r];
            const qreal y = top + m_rowHeight * static_cast<qreal>(r);
            // Every second row is shaded, counted from the first row on each page.
            if (r % 2 == 1) {
                painter.fillRect(
                    QRectF(m_body.left(), y, std::min(x, m_body.right()) - m_body.left(), m_rowHeight),
                    QColor(238, 241, 246));
            }
            qreal cx = m_body.left();
            for (std::size_t c = 0; c < row.size() && c < m_widths.size(); ++c) {
                const QRectF cell(cx + m_gap / 2, y, m_widths[c] - m_gap, m_rowHeight);
                // Text too wide for its cell ends in an ellipsis instead of running into the next
                // column.
                painter.drawText(cell, (Numeric(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                 painter.fontMetrics().elidedText(Gui::Q(row[c]), Qt::ElideRight,
                                                                  static_cast<int>(cell.width())));
                cx += m_widths[c];
            }
        }
    }

    // Columns with no entry in Numeric count as text.
    bool Numeric(std::size_t column) const {
        return column < m_table.Numeric.size() && m_table.Numeric[column];
    }

    const SReportData& m_data;
    QString m_station;
    QPrinter& m_printer;
    SReportTable m_table;
    std::vector<std::unique_ptr<QChart>> m_charts;
    std::vector<SPage> m_pages;
    QRectF m_area, m_body;
    QFont m_font, m_tableFont;
    qreal m_gap = 0, m_headerHeight = 0, m_footerHeight = 0, m_rowHeight = 0, m_headingHeight = 0;
    std::vector<qreal> m_widths;
};

} // namespace

bool CReportPdf::Paint(const SReportData& data, const std::string& stationName, QPrinter& printer) {
    CPdfPainter painter(data, stationName, printer);
    return painter.Paint();
}

// Write needs the probe to open first, then paints, then renames; any failure leaves no file at
// path from this call.
bool CReportPdf::Write(const SReportData& data, const std::string& stationName, const std::string& path,
                       std::string& error) {
    const QString target = QString::fromStdString(path);
    // Painted beside the target under a ".part" name, so a failed paint never leaves a
    // half-written file at path.
    const QString part = target + QStringLiteral(".part");
    {
        // QPrinter says nothing of why a file cannot be made; an open says it.
        QFile probe(part);
        // The probe is closed at the end of its block, before QPrinter opens the same name.
        if (!probe.open(QIODevice::WriteOnly)) {
            error =
                Text::TrF("IDS_REPORT_ERR_WRITE", path.c_str(), probe.errorString().toStdString().c_str());
            return false;
        }
    }
    // A4 landscape, 12 mm margins on every side, high resolution; the document name is the
    // report's title.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(part);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    printer.setCreator(QStringLiteral("Brennvik MORA"));
    printer.setDocName(Gui::Q(CReport::Title(data.Request.Kind)));
    const bool painted = Paint(data, stationName, printer);
    // QFile::rename does not replace an existing file, so any old file at the target is removed
    // first.
    QFile::remove(target);
    if (!painted || !QFile::rename(part, target)) {
        QFile::remove(part);
        // The reason says which step failed: the painting ("PDF") or the rename.
        error = Text::TrF("IDS_REPORT_ERR_WRITE", path.c_str(), painted ? "rename" : "PDF");
        return false;
    }
    return true;
}

// Runs the report, writes its PDF into a temporary directory that is deleted when folder leaves
// scope, and returns the file's bytes in pdf. It returns false with error when the run, the
// directory, the write or the read fails.
bool CReportPdfMaker::MakePdf(CDbConnection& db, const SReportRequest& request, const CDateTime& now,
                              const std::string& stationName, std::string& pdf, std::string& error) {
    SReportData data;
    if (!CReport::Run(db, request, now, data, error)) {
        return false;
    }
    const QTemporaryDir folder;
    const std::string path = Gui::S(folder.filePath(QStringLiteral("report.pdf")));
    if (!folder.isValid()) {
        error = Text::TrF("IDS_REPORT_ERR_WRITE", path.c_str(), folder.errorString().toStdString().c_str());
        return false;
    }
    if (!CReportPdf::Write(data, stationName, path, error)) {
        return false;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = Text::TrF("IDS_REPORT_ERR_WRITE", path.c_str(), file.errorString().toStdString().c_str());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The PDF is binary, so it is copied by length and not as a C string.
    pdf.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}
