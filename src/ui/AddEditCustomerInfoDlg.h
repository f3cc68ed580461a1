#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPlainTextEdit;

// A customer's name and information, new or edited; when editing, the name is fixed. The
// address its monthly reports go to is offered when reportAddress is given.
class CAddEditCustomerInfoDlg : public QDialog {
    Q_OBJECT
public:
    CAddEditCustomerInfoDlg(bool editing, const std::string& name, const std::string& info, QWidget* parent,
                            const std::string* reportAddress = nullptr);

    std::string Name() const;
    // As stored: line ends CR LF.
    std::string Info() const;
    std::string ReportAddress() const;

    // OK: stays open, with the name selected, while the name is empty.
    void accept() override;

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_info = nullptr;
    QLineEdit* m_reportAddress = nullptr;
};
