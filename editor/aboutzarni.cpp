/*
 * Builds the About dialog entirely in code, with a painted picture, version texts and two labels
 * that act as links. The constructor creates the widgets, registers them, lays them out and lastly
 * has FormCreate fill in the program version. The library version is fetched anew on each show.
 * Clicks on the link labels arrive through an event filter, which passes them to the handlers that
 * open the mail or web address.
 */
#include "editor/aboutzarni.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "base/baseutil.h"
#include "base/DebugLog.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/Prompts.h"
#include "gamedata/ZarniUtil.h"
#include "platform/Cp1252.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

// Set by the constructor and cleared by the destructor. It refers to the dialog made last and
// doesn't own it.
TfrmAboutZarni* frmAboutZarni = nullptr;

const char* const TfrmAboutZarni::MakerMail = "mailto:vellamor@example.org";
const char* const TfrmAboutZarni::MakerWebPage = "https://example.org/zarni/";

namespace {

// The about picture: a dialogue box in the game's style, drawn rather than
// shipped as a file.
QPixmap AboutPicture()
{
    QPixmap picture(250, 250);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is centred: 14 pixels remain on the left and right (14 + 222 = 236 of 250), and 62
    // above and below.
    const QRectF box(14, 62, 222, 126);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(0, 88, 176));
    fill.setColorAt(1, QColor(0, 0, 72));
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(220, 220, 220), 3));
    p.drawPath(path);
    QFont title(QStringLiteral("Verdana"));
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(40, 40, 40));
    // A dark copy two pixels to the right and down goes first, so that the white title drawn over
    // it seems to cast a shadow. Taking 40 off the bottom centres the title in the upper 86 pixels
    // of the box.
    p.drawText(box.translated(2, 2).adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Zarni"));
    p.setPen(Qt::white);
    p.drawText(box.adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Zarni"));
    QFont small(QStringLiteral("Verdana"));
    small.setPixelSize(13);
    p.setFont(small);
    // The subtitle gets the strip from 62 + 70 = 132 to 188 - 14 = 174, which is 42 pixels for two
    // lines of 13-pixel text.
    p.drawText(box.adjusted(0, 70, 0, -14), Qt::AlignCenter, QStringLiteral("Final Fantasy VII\nfield text editor"));
    return picture;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    // The parent owns the label, so callers keep a plain pointer and never delete it.
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Gives only the look of a link; the click itself is handled in eventFilter.
void MakeLink(QLabel* label)
{
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: aqua;"));
    label->setCursor(Qt::PointingHandCursor);
}

}  // namespace

TfrmAboutZarni::TfrmAboutZarni(QWidget* parent) : QDialog(parent)
{
    frmAboutZarni = this;
    setObjectName(QStringLiteral("frmAboutZarni"));
    setWindowTitle(QStringLiteral("About Zarni"));
    // The flags name each wanted title bar part, which leaves out the minimise and maximise
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(13);
    setFont(f);

    Image1 = MakeLabel(this, "Image1", QString());
    Image1->setPixmap(AboutPicture());
    Image1->setFixedSize(250, 250);
    LabelVersion = MakeLabel(this, "LabelVersion", QStringLiteral("Zarni"));
    Label11 = MakeLabel(this, "Label11", QStringLiteral("Vellamor"));
    MakeLink(Label11);
    Label11->setToolTip(QString::fromLatin1(MakerMail));
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Maximum library version:"));
    LabelMax = MakeLabel(this, "LabelMax", QStringLiteral("-"));
    Label13 = MakeLabel(this, "Label13", QStringLiteral("Updates at:"));
    Label12 = MakeLabel(this, "Label12", QString::fromLatin1(MakerWebPage));
    MakeLink(Label12);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button, it is also pressed by the Enter key.
    BitBtn1->setDefault(true);
    // The button keeps the system's look on the black window.
    BitBtn1->setPalette(QApplication::palette());
    // Through the one-handler table, so the console sees and can change them.
    for (const QString& slot : Screen().BindEvents(this, {
             {BitBtn1, "clicked()", "accept"},
         }))
        DebugLogWrite("frmAboutZarni: could not connect " + slot.toStdString());
    // The published fields: the references the window's code works through.
    VELL_FIELD(Screen(), this, Image1);
    VELL_FIELD(Screen(), this, LabelVersion);
    VELL_FIELD(Screen(), this, Label11);
    VELL_FIELD(Screen(), this, Label1);
    VELL_FIELD(Screen(), this, LabelMax);
    VELL_FIELD(Screen(), this, Label13);
    VELL_FIELD(Screen(), this, Label12);
    VELL_FIELD(Screen(), this, BitBtn1);
    // QLabel has no clicked signal, so the dialog watches the mouse events of both link labels
    // instead.
    Label11->installEventFilter(this);
    Label12->installEventFilter(this);

    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(LabelVersion);
    versionRow->addWidget(Label11);
    versionRow->addStretch(1);
    auto* text = new QVBoxLayout;
    text->addSpacing(24);
    text->addLayout(versionRow);
    text->addSpacing(16);
    text->addWidget(Label1);
    text->addWidget(LabelMax);
    text->addSpacing(16);
    text->addWidget(Label13);
    text->addWidget(Label12);
    text->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(BitBtn1);
    text->addLayout(buttonRow);
    auto* layout = new QHBoxLayout(this);
    // No margin at the left and top puts the picture right in the corner of the window.
    layout->setContentsMargins(0, 0, 12, 12);
    layout->addWidget(Image1, 0, Qt::AlignTop);
    layout->addSpacing(12);
    layout->addLayout(text, 1);
    // A fixed single border.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Comes last because FormCreate writes to LabelVersion, which has to exist by then.
    FormCreate();
}

TfrmAboutZarni::~TfrmAboutZarni()
{
    // The test matters when a second dialog was made in the meantime: the pointer then refers to
    // that one and must stay.
    if (frmAboutZarni == this)
        frmAboutZarni = nullptr;
}

std::string TfrmAboutZarni::LabelText(const QLabel* label)
{
    // A null label gives an empty string, so callers need no check of their own.
    return label ? QStringToCp1252(label->text()) : std::string();
}

void TfrmAboutZarni::FormCreate()
{
    GuardedCall(this, [&] {
        // The base units bind the utility functions at start; without the
        // utility library the version cannot be read. Asking through an
        // unbound variable would bind every utility function anew.
        const std::string version =
            BaseFunctionBound("Vell_ReadVersionInfo") ? Vell_ReadVersionInfo() : std::string("unknown");
        // The text runs on into Label11 beside it: version "1.5" reads "Zarni 1.5 by Vellamor",
        // and without the library it is "Zarni unknown by Vellamor".
        LabelVersion->setText(Cp1252ToQString("Zarni " + version + " by"));
    });
}

void TfrmAboutZarni::FormShow()
{
    // Read at each show and not in the constructor, so a dialog that is reused shows the current
    // value.
    GuardedCall(this, [&] { LabelMax->setText(Cp1252ToQString(EditorVersionText())); });
}

void TfrmAboutZarni::Label11Click()
{
    GuardedCall(this, [&] { Prompts().OpenUrl(MakerMail); });
}

void TfrmAboutZarni::Label12Click()
{
    GuardedCall(this, [&] { Prompts().OpenUrl(MakerWebPage); });
}

void TfrmAboutZarni::showEvent(QShowEvent* event)
{
    // The text is set before the window is centred, since its length can change the size that the
    // layout gives the dialog.
    FormShow();
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

bool TfrmAboutZarni::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first, because the cast to QMouseEvent is valid only for mouse events.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label11) {
            Label11Click();
            // Returning true ends the event here, so the label doesn't see the release. Whatever
            // isn't a left release on one of the two links goes on to QDialog.
            return true;
        }
        if (watched == Label12) {
            Label12Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
