/*
 * Builds a modal about box: the application icon beside the product name in larger bold type, a
 * version line and a notice line, with one OK button that accepts. Run creates the dialog on the
 * stack, sizes it, centres it over the parent's window and runs it modally. showEvent brings the
 * dialog to the front with focus each time it appears.
 */
#include "AboutDlg.h"

#include "GuiText.h"
#include "MORADoc.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The maker named in the notice line, passed as the argument of its translated text.
constexpr const char* MAKER = "Brennvik";

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(Gui::TrF("IDS_MORA_MSG_1", CMORADoc::PRODUCT_NAME));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    // The icon follows the font: three line heights, so 16-pixel lines give a 48-pixel icon, about
    // as tall as the three text rows beside it.
    const int side = QFontMetrics(font()).height() * 3;
    icon->setPixmap(Gui::AppIcon().pixmap(side, side));
    auto* product = new QLabel(Gui::Q(CMORADoc::PRODUCT_NAME), this);
    product->setObjectName(QStringLiteral("productName"));
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    product->setFont(bold);
    auto* version = new QLabel(Gui::TrF("IDS_MORA_MSG_2", CMORADoc::VERSION), this);
    version->setObjectName(QStringLiteral("versionLine"));
    auto* notice = new QLabel(Gui::TrF("IDS_MORA_MSG_3", MAKER), this);
    notice->setObjectName(QStringLiteral("noticeLine"));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Gui::Tr("IDS_IDOK"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("ok"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* outer = new QVBoxLayout(this);
    auto* layout = new QGridLayout;
    outer->addLayout(layout);
    // The icon spans rows 0 to 2 of column 0, so the three text lines sit beside it in column 1;
    // the buttons take row 3 across both columns.
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(product, 0, 1);
    layout->addWidget(version, 1, 1);
    layout->addWidget(notice, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setHorizontalSpacing(QFontMetrics(font()).height());
    // The dialog takes exactly the size its layout asks for and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    Gui::FitTitle(*this);
}

void CAboutDlg::Run(QWidget* parent) {
    CAboutDlg dialog(parent);
    // Placed before exec, which shows it modal (a dialog already shown would not become modal).
    dialog.adjustSize();
    // Without a parent, placement is left to Qt. With one, the dialog's centre is put on the
    // centre of the parent window's frame: frame centre (500, 400) and dialog centre (150, 80)
    // give the top-left corner (350, 320).
    if (parent != nullptr) {
        const QRect frame = parent->window()->frameGeometry();
        dialog.move(frame.center() - dialog.rect().center());
    }
    dialog.exec();
}

void CAboutDlg::showEvent(QShowEvent* event) {
    // Raising and activating after the base handling puts the dialog in front with keyboard focus
    // once it is shown.
    QDialog::showEvent(event);
    raise();
    activateWindow();
}
