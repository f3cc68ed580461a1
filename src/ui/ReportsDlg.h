#pragma once

#include "ReportRun.h"

#include <QDialog>

#include <memory>
#include <string>

class CMORADoc;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class CReportTableModel;

// The reports window: the report and its filters, its table and chart, export to PDF and CSV.
// The figures are read by CReportRun on a thread of its own; a timer follows its progress.
class CReportsDlg : public QDialog {
    Q_OBJECT
public:
    CReportsDlg(CMORADoc& doc, QWidget* parent);
    ~CReportsDlg() override;

    void ShowDialog();
    // The commands of its buttons, for the tests as for the operator.
    void OnShow();
    void OnCancel();
    bool ExportPdf(const QString& path);
    bool ExportCsv(const QString& path);
    CReportRun& Run() { return *m_run; }

protected:
    void changeEvent(QEvent* event) override;

private:
    SReportRequest Request() const;
    void OnTimer();
    void UpdateStates();
    void ShowResult();
    void ShowChart();
    void OnExportPdf();
    void OnExportCsv();
    void Report(const std::string& text, bool failure);

    CMORADoc& m_doc;
    std::string m_database; // read by the run's thread, set before each start
    std::unique_ptr<CReportRun> m_run;
    QComboBox* m_kind = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_scope = nullptr;
    QLineEdit* m_key = nullptr;
    QPushButton* m_show = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_pdf = nullptr;
    QPushButton* m_csv = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QTableView* m_table = nullptr;
    CReportTableModel* m_model = nullptr;
    QChartView* m_chart = nullptr;
    QTimer* m_timer = nullptr;
};
