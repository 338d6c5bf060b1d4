// The main window's creation, first show and destruction, its settings and
// the game folder. The document commands are in txtedt_document.cpp, the
// other commands in txtedt_commands.cpp, the background window in
// txtedt_background.cpp.
#include "editor/txtedt.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/Vellstream.h"
#include "console/ConVisual.h"
#include "editor/AppException.h"
#include "editor/Collections.h"
#include "editor/FormRegistry.h"
#include "editor/PathDialog.h"
#include "editor/TextViewParts.h"
#include "editor/ToolbarLayout.h"
#include "editor/ZarniMusic.h"
#include "editor/ZarniPreview.h"
#include "editor/ffctrl.h"
#include "editor/ZarniSettings.h"
#include "editor/zarniindex.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/ProgramInfo.h"
#include "platform/WineRegistry.h"

using vellplatform::Cp1252ToQString;

// Builds the main window in code, connects its widgets to handlers by name, and carries its
// settings between the INI file and the live widgets. The constructor creates the menus, toolbars,
// centre, tool windows and status bar, then registers and binds them, and ends in FormCreate,
// which loads settings and looks for the game folder. The first show places the tool windows and
// queues FormShow for the work that may ask questions or run scripts. Closing or destroying the
// window writes the settings once, and destruction then releases the document, the music and the
// temporary file. Progress callbacks reach the status bar through the global window pointer and
// two global counters.
TfrmTextView* frmTextView = nullptr;
// The last progress report, written by StatusProgress before it tells the panel to update.
// FormCreate sets the pair back to 0 of 1, so the maximum is not zero before the first report
// comes in.
int32_t StatusPosition = 0;
int32_t StatusMaximum = 1;

namespace {

// Shown by FindGameFolder when neither the stored setting nor the registry leads to a folder that
// exists.
constexpr const char* kNoGameFolderWarning =
    "Warning! Zarni doesn't know where FF7 is installed. Please select the correct folder from the 'Options' menu.";
constexpr const char* kConsoleScriptExtension = ".zarniscript";
// Asked by FormShow when LoadPreviewIndex fails; a yes runs the same handler as the Indexer menu
// item.
constexpr const char* kNoIndexQuestion =
    "To use the preview feature, Zarni must build a preview index. No index was found. Do you want to build one now?";

// The text codes listed in the help window, one per line.
constexpr const char* kTextCodes[] = {
    "[Cloud]",       "[Barret]",      "[Aeris]",        "[Red XIII]",    "[Cait Sith]",   "[Cid]",
    "[Yuffie]",      "[Vincent]",     "",               "[Party #1]",    "[Party #2]",    "[Party #3]",
    "",              "[Choice]",      "[NewScreen]",    "",              "[Circle]",      "[Square]",
    "[Triangle]",    "[X]",           "",               "",              "[Code:White]",  "[Code:Grey]",
    "[Code:Blue]",   "[Code:Red]",    "[Code:Cyan]",    "[Code:Green]",  "[Code:Purple]", "[Code:Yellow]",
    "[Code:Blink]",  "[Code:Rainbow]", "[Code:Variable]",
};

// A menu item; the form owns it (see FormRegistry), the menu is its parent.
QAction* MakeAction(QMenu* menu, const char* name, const char* caption)
{
    // The item is a TMenuItem rather than a plain QAction because CreateToolbars and
    // CreateToolWindows later cast some of these items back to TMenuItem to give them a tag.
    auto* a = new TMenuItem(QString::fromLatin1(caption), menu);
    a->setObjectName(QString::fromLatin1(name));
    // Having the menu as parent does not make the item appear in it; this call does. Items
    // therefore stand in the menu in the order of the MakeAction calls.
    menu->addAction(a);
    return a;
}

// Creates a tool button whose hint serves both as tooltip and as status bar text. The object name
// has to match the field name used in RegisterFields, as it does for the menu items.
QToolButton* MakeButton(QToolBar* bar, const char* name, const char* caption, const char* hint, const QIcon& icon)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setToolTip(QString::fromLatin1(hint));
    b->setStatusTip(QString::fromLatin1(hint));
    // A null icon is allowed, as for btnMIDIDesc: the button then has only its caption, and the
    // missing hasPicture property tells it apart from the buttons with a picture.
    if (!icon.isNull()) {
        b->setIcon(icon);
        b->setProperty("hasPicture", true);
    }
    b->setIconSize(QSize(20, 20));
    bar->addWidget(b);
    return b;
}

}  // namespace

// Tests isHidden rather than isVisible, so a toolbar that will appear together with the main
// window counts as shown even while the main window is not on screen yet. A null pointer counts as
// not shown.
bool TfrmTextView::Shown(const QWidget* w)
{
    return w && !w->isHidden();
}

// The order of the steps matters: the widgets must exist before they are registered and before the
// binding table copies their pointers, and FormCreate needs all of them. Preview, for instance, is
// created in CreateToolWindows and used in the table through Label1.
TfrmTextView::TfrmTextView(QWidget* parent) : QMainWindow(parent)
{
    frmTextView = this;
    setObjectName(QStringLiteral("frmTextView"));
    setWindowTitle(QStringLiteral("Zarni FF7 Editor"));
    // Border icons: system menu and minimise only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    // A filter is a row of caption and pattern pairs separated by bars. The two open dialogs
    // insist on an existing file; the save dialog is not given that demand, since a save may name
    // a new file.
    opnAllLGP.Filter = "LGP Archives|*.LGP|All files|*.*";
    opnAllLGP.FileMustExist = true;
    opnLGP.Filter = "LGP Archives|*.LGP|All files|*.*";
    opnLGP.FileMustExist = true;
    savAny.Filter = "All files|*.*";

    CreateMenus();
    CreateToolbars();
    CreateCentral();
    CreateToolWindows();
    CreateStatusBar();
    SelFolder = new TPathDialog(this);
    SelFolder->setObjectName(QStringLiteral("SelFolder"));

    // Registration waits until the widgets and actions above have their object names, because the
    // registry works with those names. A widget added later in this constructor would have to be
    // registered separately.
    FormRegistry& screen = Screen();
    screen.RegisterForm(this);
    screen.RegisterNamedDescendants(this);
    RegisterFields(screen);

    // Signals and slots are given as text, so a misspelt name passes the compiler and shows up
    // only at run time, as a line in the debug log.
    struct Binding {
        QObject* sender;
        const char* signal;
        const char* slot;
    };
    // Menu items and toolbar buttons for the same command share one handler. The check box and the
    // actions are bound to clicked and triggered, which Qt does not emit for setChecked, so code
    // can set a mark without running the handler. The six stretch items also share a handler and
    // differ by the tags from CreateToolWindows.
    const Binding bindings[] = {
        {mnuLoad, "triggered()", "mnuLoadClick"},
        {mnuOpenfromsameLGP, "triggered()", "mnuOpenfromsameLGPClick"},
        {mnuClose, "triggered()", "mnuCloseClick"},
        {mnuSavechanges, "triggered()", "mnuSavechangesClick"},
        {mnuMerge, "triggered()", "mnuMergeClick"},
        {mnuSaveAsSeparate, "triggered()", "mnuSaveAsSeparateClick"},
        {mnuExit, "triggered()", "mnuExitClick"},
        {btnOpen, "clicked()", "mnuLoadClick"},
        {btnOpenLGP, "clicked()", "mnuOpenfromsameLGPClick"},
        {btnSave, "clicked()", "mnuSavechangesClick"},
        {btnMerge, "clicked()", "mnuMergeClick"},
        {btnSaveOut, "clicked()", "mnuSaveAsSeparateClick"},
        {mnuLGPQuick, "triggered()", "mnuLGPQuickClick"},
        {mnuSettextcode, "triggered()", "mnuSettextcodeClick"},
        {mnuSetFF7Folder, "triggered()", "mnuSetFF7FolderClick"},
        {mnuNoCompression, "triggered()", "mnuNoCompressionClick"},
        {mnu8Bit, "triggered()", "mnu8BitClick"},
        {mnu16bit, "triggered()", "mnu16bitClick"},
        {mnuDravos, "triggered()", "mnuDravosClick"},
        {mnuTemmerin, "triggered()", "mnuTemmerinClick"},
        {mnuFlatbuttons, "triggered()", "mnuFlatbuttonsClick"},
        {mnuText, "triggered()", "mnuTextClick"},
        {mnuFiletoolbar, "triggered()", "mnuFiletoolbarClick"},
        {mnuMiditoolbar, "triggered()", "mnuMiditoolbarClick"},
        {mnuBackgroundtoolbar, "triggered()", "mnuBackgroundtoolbarClick"},
        {mnuPreviewtoolbar, "triggered()", "mnuPreviewtoolbarClick"},
        {mnuLengthtoolbar, "triggered()", "mnuLengthtoolbarClick"},
        {mnuHelpToolbar, "triggered()", "mnuHelpToolbarClick"},
        {tbZarniFiles, "visibilityChanged(bool)", "tbZarniFilesVisibleChanged"},
        {tbZarniMidi, "visibilityChanged(bool)", "tbZarniMidiVisibleChanged"},
        {tbZarniLengths, "visibilityChanged(bool)", "tbZarniLengthsVisibleChanged"},
        {winZarniHelp, "visibilityChanged(bool)", "winZarniHelpVisibleChanged"},
        {winZarniBack, "visibilityChanged(bool)", "winZarniBackVisibleChanged"},
        {winZarniPreview, "visibilityChanged(bool)", "winZarniPreviewVisibleChanged"},
        {Preview->Label1, "clicked()", "Label1Click"},
        {mnuStretch14, "triggered()", "mnuViewOptionClick"},
        {mnuStretch12, "triggered()", "mnuViewOptionClick"},
        {mnuStretch11, "triggered()", "mnuViewOptionClick"},
        {mnuStretch21, "triggered()", "mnuViewOptionClick"},
        {mnuStretchtowindow, "triggered()", "mnuViewOptionClick"},
        {mnuStretchmaintainratio, "triggered()", "mnuViewOptionClick"},
        {mnuIndexer, "triggered()", "mnuIndexerClick"},
        {mnuViewdebuglog, "triggered()", "mnuViewdebuglogClick"},
        {mnuFind, "triggered()", "mnuFindClick"},
        {mnuFindNext, "triggered()", "mnuFindNextClick"},
        {mnuHelpHelp, "triggered()", "mnuHelpHelpClick"},
        {mnuAbout, "triggered()", "mnuAboutClick"},
        {lstKey, "currentRowChanged(int)", "lstKeyClick"},
        {lstKey, "itemDoubleClicked(QListWidgetItem*)", "lstKeyDblClick"},
        {mmoText, "textChanged()", "mmoTextChange"},
        {chkFixLength, "clicked(bool)", "chkFixLengthClick"},
        {mnuMIDIFilenames, "triggered()", "mnuMIDIClick"},
        {mnuMIDITitles, "triggered()", "mnuMIDIClick"},
        {mnuMIDIDescriptions, "triggered()", "mnuMIDIClick"},
        {btnMIDIDesc, "clicked()", "btnMIDIDescClick"},
        {btnPlayMIDI, "clicked()", "btnPlayMIDIClick"},
    };
    // A binding that fails is logged and the loop goes on, so one wrong name costs one command and
    // not the whole window.
    for (const Binding& b : bindings)
        if (!screen.SetEventHandler(b.sender, QString::fromLatin1(b.signal), this, QString::fromLatin1(b.slot)))
            DebugLogWrite(std::string("frmTextView: could not connect ") + b.slot);

    // Runs last because it calls handlers and changes widgets, which needs the complete,
    // registered and connected window.
    FormCreate();
}

// The clean-up runs here, in the derived destructor, while the child widgets still exist:
// WriteSettings reads menu marks and window positions from them. The base class deletes the
// children afterwards. The global pointer is cleared only if it still names this window, so
// another instance that replaced it is left alone.
TfrmTextView::~TfrmTextView()
{
    FormDestroy();
    if (frmTextView == this)
        frmTextView = nullptr;
}

// ---------------------------------------------------------------- building

void TfrmTextView::RegisterFields(FormRegistry& screen)
{
    // The window's published fields: the references its code works through.
    VELL_FIELD(screen, this, mnuFile);
    // Each line registers one member under its own name, so a new widget field needs a line here
    // as well as its creation code. The widgets must be created before this runs.
    VELL_FIELD(screen, this, mnuLoad);
    VELL_FIELD(screen, this, mnuOpenfromsameLGP);
    VELL_FIELD(screen, this, mnuClose);
    VELL_FIELD(screen, this, mnuSavechanges);
    VELL_FIELD(screen, this, mnuMerge);
    VELL_FIELD(screen, this, mnuSaveAsSeparate);
    VELL_FIELD(screen, this, mnuExit);
    VELL_FIELD(screen, this, mnuOptions);
    VELL_FIELD(screen, this, mnuLGPQuick);
    VELL_FIELD(screen, this, mnuSettextcode);
    VELL_FIELD(screen, this, mnuSetFF7Folder);
    VELL_FIELD(screen, this, mnuCompression);
    VELL_FIELD(screen, this, mnuNoCompression);
    VELL_FIELD(screen, this, mnu8Bit);
    VELL_FIELD(screen, this, mnu16bit);
    VELL_FIELD(screen, this, mnuDravos);
    VELL_FIELD(screen, this, mnuTemmerin);
    VELL_FIELD(screen, this, mnuToolbars);
    VELL_FIELD(screen, this, mnuFlatbuttons);
    VELL_FIELD(screen, this, mnuText);
    VELL_FIELD(screen, this, mnuFiletoolbar);
    VELL_FIELD(screen, this, mnuMiditoolbar);
    VELL_FIELD(screen, this, mnuBackgroundtoolbar);
    VELL_FIELD(screen, this, mnuPreviewtoolbar);
    VELL_FIELD(screen, this, mnuLengthtoolbar);
    VELL_FIELD(screen, this, mnuHelpToolbar);
    VELL_FIELD(screen, this, mnuTools);
    VELL_FIELD(screen, this, mnuIndexer);
    VELL_FIELD(screen, this, mnuViewdebuglog);
    VELL_FIELD(screen, this, mnuFind);
    VELL_FIELD(screen, this, mnuFindNext);
    VELL_FIELD(screen, this, mnuHelp);
    VELL_FIELD(screen, this, mnuHelpHelp);
    VELL_FIELD(screen, this, mnuAbout);
    VELL_FIELD(screen, this, tbZarniFiles);
    VELL_FIELD(screen, this, btnOpen);
    VELL_FIELD(screen, this, btnOpenLGP);
    VELL_FIELD(screen, this, btnSave);
    VELL_FIELD(screen, this, btnMerge);
    VELL_FIELD(screen, this, btnSaveOut);
    VELL_FIELD(screen, this, tbZarniMidi);
    VELL_FIELD(screen, this, btnPlayMIDI);
    VELL_FIELD(screen, this, btnMIDIDesc);
    VELL_FIELD(screen, this, popMIDI);
    VELL_FIELD(screen, this, mnuMIDIFilenames);
    VELL_FIELD(screen, this, mnuMIDITitles);
    VELL_FIELD(screen, this, mnuMIDIDescriptions);
    VELL_FIELD(screen, this, cmbMIDI);
    VELL_FIELD(screen, this, tbZarniLengths);
    VELL_FIELD(screen, this, chkFixLength);
    VELL_FIELD(screen, this, winZarniBack);
    VELL_FIELD(screen, this, imgBack);
    VELL_FIELD(screen, this, popBackground);
    VELL_FIELD(screen, this, Resizewindowby1);
    VELL_FIELD(screen, this, mnuStretch14);
    VELL_FIELD(screen, this, mnuStretch12);
    VELL_FIELD(screen, this, mnuStretch11);
    VELL_FIELD(screen, this, mnuStretch21);
    VELL_FIELD(screen, this, mnuStretchtowindow);
    VELL_FIELD(screen, this, mnuStretchmaintainratio);
    VELL_FIELD(screen, this, winZarniPreview);
    VELL_FIELD(screen, this, winZarniHelp);
    VELL_FIELD(screen, this, mmoCodes);
    VELL_FIELD(screen, this, lstKey);
    VELL_FIELD(screen, this, mmoText);
    VELL_FIELD(screen, this, Status);
    VELL_FIELD(screen, this, SelFolder);
    VELL_FIELD(screen, this, grpCompression);
    VELL_FIELD(screen, this, mnuToolsSeparator);
    VELL_FIELD(screen, this, splMain);
    // These two are members of Preview and not of this window, so they are registered by hand with
    // this window as the owner.
    screen.RegisterField(this, "FFPanel", Preview->FFPanel);
    screen.RegisterField(this, "Label1", Preview->Label1);
}

// Besides creating the items, this sets the marks they have before any setting is read.
// ReadSettings later replaces the compression, fast update, flat button and text marks with the
// stored choices.
void TfrmTextView::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));

    mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuLoad = MakeAction(mnuFile, "mnuLoad", "&Open level...");
    mnuLoad->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    mnuOpenfromsameLGP = MakeAction(mnuFile, "mnuOpenfromsameLGP", "Open from same &LGP");
    mnuOpenfromsameLGP->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    mnuClose = MakeAction(mnuFile, "mnuClose", "&Close");
    mnuFile->addSeparator();
    mnuSavechanges = MakeAction(mnuFile, "mnuSavechanges", "&Save changes");
    mnuSavechanges->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    mnuMerge = MakeAction(mnuFile, "mnuMerge", "&Merge level into LGP");
    mnuMerge->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    mnuSaveAsSeparate = MakeAction(mnuFile, "mnuSaveAsSeparate", "Save as separate file");
    mnuFile->addSeparator();
    mnuExit = MakeAction(mnuFile, "mnuExit", "E&xit");

    mnuOptions = bar->addMenu(QStringLiteral("&Options"));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    mnuLGPQuick = MakeAction(mnuOptions, "mnuLGPQuick", "&Fast LGP Updates");
    mnuLGPQuick->setCheckable(true);
    mnuSettextcode = MakeAction(mnuOptions, "mnuSettextcode", "Set &text code");
    mnuSetFF7Folder = MakeAction(mnuOptions, "mnuSetFF7Folder", "Set FF7 Folder");
    mnuCompression = mnuOptions->addMenu(QStringLiteral("Compression"));
    mnuCompression->setObjectName(QStringLiteral("mnuCompression"));
    grpCompression = new QActionGroup(mnuCompression);
    grpCompression->setObjectName(QStringLiteral("grpCompression"));
    // At most one compression item can be checked, so choosing one clears the previous one without
    // further code. CompressionSetting is what WriteSettings later stores for this choice.
    grpCompression->setExclusive(true);
    mnuNoCompression = MakeAction(mnuCompression, "mnuNoCompression", "&None");
    mnu8Bit = MakeAction(mnuCompression, "mnu8Bit", "&8-bit");
    mnu16bit = MakeAction(mnuCompression, "mnu16bit", "&16-bit");
    mnuDravos = MakeAction(mnuCompression, "mnuDravos", "&Dravo's");
    mnuTemmerin = MakeAction(mnuCompression, "mnuTemmerin", "&Temmerin");
    for (QAction* a : {mnuNoCompression, mnu8Bit, mnu16bit, mnuDravos, mnuTemmerin}) {
        a->setCheckable(true);
        grpCompression->addAction(a);
    }
    // A starting choice, so the group is not left without a mark until ReadSettings calls
    // ClickCompression with the stored value.
    mnu16bit->setChecked(true);
    mnuToolbars = mnuOptions->addMenu(QStringLiteral("Toolbars"));
    mnuToolbars->setObjectName(QStringLiteral("mnuToolbars"));
    mnuFlatbuttons = MakeAction(mnuToolbars, "mnuFlatbuttons", "Fl&at buttons");
    mnuText = MakeAction(mnuToolbars, "mnuText", "&Text");
    mnuToolbars->addSeparator();
    mnuFiletoolbar = MakeAction(mnuToolbars, "mnuFiletoolbar", "&File toolbar");
    mnuMiditoolbar = MakeAction(mnuToolbars, "mnuMiditoolbar", "&Midi toolbar");
    mnuBackgroundtoolbar = MakeAction(mnuToolbars, "mnuBackgroundtoolbar", "&Background toolbar");
    mnuPreviewtoolbar = MakeAction(mnuToolbars, "mnuPreviewtoolbar", "&Preview toolbar");
    mnuLengthtoolbar = MakeAction(mnuToolbars, "mnuLengthtoolbar", "&Length toolbar");
    mnuHelpToolbar = MakeAction(mnuToolbars, "mnuHelpToolbar", "&Help toolbar");
    for (QAction* a : {mnuFlatbuttons, mnuText, mnuFiletoolbar, mnuMiditoolbar, mnuBackgroundtoolbar,
                       mnuPreviewtoolbar, mnuLengthtoolbar, mnuHelpToolbar})
        a->setCheckable(true);
    // The check marks are driven by the handlers, not by Qt's own toggling,
    // so that a click inverts exactly once.
    for (QAction* a : {mnuLGPQuick, mnuFlatbuttons, mnuText, mnuFiletoolbar, mnuMiditoolbar, mnuBackgroundtoolbar,
                       mnuPreviewtoolbar, mnuLengthtoolbar, mnuHelpToolbar})
        a->setProperty("manualCheck", true);
    mnuText->setChecked(true);
    mnuFiletoolbar->setChecked(true);
    mnuMiditoolbar->setChecked(true);

    mnuTools = bar->addMenu(QStringLiteral("&Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    // Unlike the other separators, this one is named and kept in a field, so it can be found again
    // once the menu is built. At creation it is the first entry of the Tools menu.
    mnuToolsSeparator = mnuTools->addSeparator();
    mnuToolsSeparator->setObjectName(QStringLiteral("mnuToolsSeparator"));
    mnuIndexer = MakeAction(mnuTools, "mnuIndexer", "Inde&xer");
    mnuViewdebuglog = MakeAction(mnuTools, "mnuViewdebuglog", "&View debug log");
    mnuTools->addSeparator();
    mnuFind = MakeAction(mnuTools, "mnuFind", "&Find in current level");
    mnuFind->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    mnuFindNext = MakeAction(mnuTools, "mnuFindNext", "Find &Next");
    mnuFindNext->setShortcut(QKeySequence(QStringLiteral("F3")));

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpHelp = MakeAction(mnuHelp, "mnuHelpHelp", "&Help");
    mnuHelpHelp->setShortcut(QKeySequence(QStringLiteral("F1")));
    mnuHelp->addSeparator();
    mnuAbout = MakeAction(mnuHelp, "mnuAbout", "&About");
}

// Creates the three toolbars with their controls and default areas: files and lengths at the top,
// music at the bottom. FormCreate later applies the saved positions over these defaults.
void TfrmTextView::CreateToolbars()
{
    QStyle* s = style();
    tbZarniFiles = new QToolBar(QStringLiteral("Files"), this);
    tbZarniFiles->setObjectName(QStringLiteral("tbZarniFiles"));
    btnOpen = MakeButton(tbZarniFiles, "btnOpen", "Open", "Open an level from disk or from an LGP",
                         s->standardIcon(QStyle::SP_DialogOpenButton));
    btnOpenLGP = MakeButton(tbZarniFiles, "btnOpenLGP", "Open/LGP", "Open a level from the current LGP archive",
                            s->standardIcon(QStyle::SP_DirOpenIcon));
    btnSave = MakeButton(tbZarniFiles, "btnSave", "Save", "Save changes", s->standardIcon(QStyle::SP_DialogSaveButton));
    btnMerge = MakeButton(tbZarniFiles, "btnMerge", "Merge/LGP", "Save current level into an LGP archive",
                          s->standardIcon(QStyle::SP_FileDialogToParent));
    btnSaveOut = MakeButton(tbZarniFiles, "btnSaveOut", "Save out", "Save current level as a separate file",
                            s->standardIcon(QStyle::SP_DriveHDIcon));
    addToolBar(Qt::TopToolBarArea, tbZarniFiles);

    tbZarniLengths = new QToolBar(QStringLiteral("Lengths"), this);
    tbZarniLengths->setObjectName(QStringLiteral("tbZarniLengths"));
    chkFixLength = new QCheckBox(QStringLiteral("&Fix lengths"), tbZarniLengths);
    chkFixLength->setObjectName(QStringLiteral("chkFixLength"));
    tbZarniLengths->addWidget(chkFixLength);
    addToolBar(Qt::TopToolBarArea, tbZarniLengths);
    // Hidden explicitly, since a toolbar that is merely left alone would appear together with the
    // main window.
    tbZarniLengths->hide();

    tbZarniMidi = new QToolBar(QStringLiteral("Midi Control"), this);
    tbZarniMidi->setObjectName(QStringLiteral("tbZarniMidi"));
    btnPlayMIDI = MakeButton(tbZarniMidi, "btnPlayMIDI", "Play", "Play the current MIDI",
                             s->standardIcon(QStyle::SP_MediaPlay));
    btnMIDIDesc = MakeButton(tbZarniMidi, "btnMIDIDesc", "Filenames", "Change the way MIDI's are described", QIcon());
    popMIDI = new QMenu(this);
    popMIDI->setObjectName(QStringLiteral("popMIDI"));
    // A QActionGroup is exclusive unless told otherwise, so just one of the three description
    // styles is checked at a time.
    auto* midiGroup = new QActionGroup(popMIDI);
    mnuMIDIFilenames = MakeAction(popMIDI, "mnuMIDIFilenames", "&Filenames");
    mnuMIDITitles = MakeAction(popMIDI, "mnuMIDITitles", "&Titles");
    mnuMIDIDescriptions = MakeAction(popMIDI, "mnuMIDIDescriptions", "&Descriptions");
    int tag = 0;
    for (QAction* a : {mnuMIDIFilenames, mnuMIDITitles, mnuMIDIDescriptions}) {
        a->setCheckable(true);
        // The tags run 0, 1, 2 in menu order, the same range to which WriteSettings reduces the
        // stored description mode. The cast is not tested for null and relies on MakeAction
        // creating TMenuItem objects.
        qobject_cast<TMenuItem*>(a)->SetTag(tag++);
        midiGroup->addAction(a);
    }
    mnuMIDIFilenames->setChecked(true);
    btnMIDIDesc->setMenu(popMIDI);
    // With this mode a click on the button itself still emits clicked and runs btnMIDIDescClick,
    // while only the arrow beside it opens the menu with the three styles.
    btnMIDIDesc->setPopupMode(QToolButton::MenuButtonPopup);
    btnMIDIDesc->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cmbMIDI = new QComboBox(tbZarniMidi);
    cmbMIDI->setObjectName(QStringLiteral("cmbMIDI"));
    cmbMIDI->setFixedWidth(200);
    // A scrolling drop-down list of the 99 pieces rather than a menu as tall
    // as the screen.
    cmbMIDI->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // Depends on the style sheet line above: in styles that show the list as a popup menu, Qt
    // ignores this limit for a combo box that is not editable.
    cmbMIDI->setMaxVisibleItems(20);
    tbZarniMidi->addWidget(cmbMIDI);
    addToolBar(Qt::BottomToolBarArea, tbZarniMidi);
}

// Puts the list of entries on the left and the text editor on the right of a splitter, which
// becomes the central widget.
void TfrmTextView::CreateCentral()
{
    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    lstKey = new QListWidget(splMain);
    lstKey->setObjectName(QStringLiteral("lstKey"));
    mmoText = new QPlainTextEdit(splMain);
    mmoText->setObjectName(QStringLiteral("mmoText"));
    // The bar is always there, so the width available to the text, and with it the line wrapping,
    // does not change when the text grows past the window height.
    mmoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The Tab key enters a tab in the text instead of moving the focus to the next widget.
    mmoText->setTabChangesFocus(false);
    mmoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    splMain->addWidget(lstKey);
    splMain->addWidget(mmoText);
    // The indexes follow the order of the widgets in the splitter: 0 is the list, 1 the editor.
    // When the window gets wider, the added width goes to the editor and the list keeps its size.
    splMain->setStretchFactor(0, 0);
    splMain->setStretchFactor(1, 1);
    // The two sizes act as proportions: QSplitter scales them to the width it really has. With the
    // list's minimum width of 80 and collapsing turned off, dragging the handle cannot make the
    // list disappear.
    splMain->setSizes({137, 350});
    splMain->setChildrenCollapsible(false);
    lstKey->setMinimumWidth(80);
    setCentralWidget(splMain);
}

// Creates the background, preview and help windows and the popup menu that selects how the
// background is fitted. The sizes set at the end are only starting values; PlaceToolWindows gives
// larger ones to floating windows without a saved place.
void TfrmTextView::CreateToolWindows()
{
    winZarniBack = new QDockWidget(QStringLiteral("Background"), this);
    winZarniBack->setObjectName(QStringLiteral("winZarniBack"));
    imgBack = new BackgroundImage(winZarniBack);
    winZarniBack->setWidget(imgBack);
    popBackground = new QMenu(this);
    popBackground->setObjectName(QStringLiteral("popBackground"));
    auto* resizeBy = new TSubMenuItem(QStringLiteral("&Resize window by"), popBackground);
    resizeBy->SetTag(123);
    Resizewindowby1 = resizeBy;
    popBackground->addMenu(Resizewindowby1);
    Resizewindowby1->setObjectName(QStringLiteral("Resizewindowby1"));
    Resizewindowby1->menuAction()->setObjectName(QStringLiteral("Resizewindowby1Item"));
    // The submenu's own entry can carry a mark, so that it can take part in group4 as an
    // alternative to the two stretch modes.
    Resizewindowby1->menuAction()->setCheckable(true);
    mnuStretch14 = MakeAction(Resizewindowby1, "mnuStretch14", "1/4");
    mnuStretch12 = MakeAction(Resizewindowby1, "mnuStretch12", "1/2");
    mnuStretch11 = MakeAction(Resizewindowby1, "mnuStretch11", "1:1");
    mnuStretch21 = MakeAction(Resizewindowby1, "mnuStretch21", "2/1");
    mnuStretchtowindow = MakeAction(popBackground, "mnuStretchtowindow", "&Stretch to window");
    // The doubled ampersand appears as a single one in the menu; a lone ampersand would mark a
    // shortcut letter instead.
    mnuStretchmaintainratio = MakeAction(popBackground, "mnuStretchmaintainratio", "&Stretch && maintain ratio");
    // Two exclusive groups work at two levels: group3 selects one of the four sizes inside the
    // submenu, and group4 selects between resizing by a size, stretching, and stretching with the
    // ratio kept.
    auto* group3 = new QActionGroup(Resizewindowby1);
    auto* group4 = new QActionGroup(popBackground);
    // The counter runs on through both loops, so the six view options have distinct tags: 0 to 3
    // for the sizes, 4 for stretch to window and 5 for stretch with the ratio kept. Inserting an
    // item in the middle would shift the tags after it.
    int tag = 0;
    for (QAction* a : {mnuStretch14, mnuStretch12, mnuStretch11, mnuStretch21}) {
        a->setCheckable(true);
        qobject_cast<TMenuItem*>(a)->SetTag(tag++);
        group3->addAction(a);
    }
    for (QAction* a : {mnuStretchtowindow, mnuStretchmaintainratio}) {
        a->setCheckable(true);
        qobject_cast<TMenuItem*>(a)->SetTag(tag++);
    }
    group4->addAction(Resizewindowby1->menuAction());
    group4->addAction(mnuStretchtowindow);
    group4->addAction(mnuStretchmaintainratio);
    imgBack->SetPopupMenu(popBackground);

    winZarniPreview = new QDockWidget(QStringLiteral("Previewer"), this);
    winZarniPreview->setObjectName(QStringLiteral("winZarniPreview"));
    // The previewer widget only holds FFPanel and Label1 for the tool
    // window; it has no name, so it is no component and the two stand
    // directly under the window's own components, as designed.
    Preview = new TZarniPreview(winZarniPreview);
    winZarniPreview->setWidget(Preview);
    Preview->SetHostWindow(winZarniPreview);

    winZarniHelp = new QDockWidget(QStringLiteral("Help"), this);
    winZarniHelp->setObjectName(QStringLiteral("winZarniHelp"));
    mmoCodes = new QPlainTextEdit(winZarniHelp);
    mmoCodes->setObjectName(QStringLiteral("mmoCodes"));
    mmoCodes->setReadOnly(true);
    // The empty strings in kTextCodes become blank lines that separate the groups of codes.
    QStringList codes;
    for (const char* c : kTextCodes)
        codes << QString::fromLatin1(c);
    mmoCodes->setPlainText(codes.join(QLatin1Char('\n')));
    QPalette silver = mmoCodes->palette();
    silver.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    silver.setColor(QPalette::Text, Qt::black);
    mmoCodes->setPalette(silver);
    winZarniHelp->setWidget(mmoCodes);

    // The tool windows float next to the main window and start hidden; the
    // saved positions restore their place and visibility.
    for (QDockWidget* w : {winZarniBack, winZarniPreview, winZarniHelp}) {
        w->setAllowedAreas(Qt::AllDockWidgetAreas);
        // Each window is given a dock area before it is made floating, so the main window already
        // has a place for it when it is docked.
        addDockWidget(Qt::RightDockWidgetArea, w);
        w->setFloating(true);
        w->hide();
    }
    winZarniBack->resize(200, 160);
    winZarniPreview->resize(300, 120);
    winZarniHelp->resize(160, 420);
}

// Builds the status bar. pnlMessage is the label behind SetMsg and Msg, and pnlProgress is the
// panel that StatusProgress tells to update.
void TfrmTextView::CreateStatusBar()
{
    Status = new TStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setSizeGripEnabled(false);
    // The three panels are items of the bar's Panels, not components of
    // their own: the message, the progress bar and an empty panel.
    pnlMessage = new QLabel(Status);
    pnlMessage->setMinimumWidth(120);
    pnlMessage->setFixedWidth(200);
    pnlProgress = new StatusProgressPanel(Status);
    pnlProgress->setMinimumWidth(80);
    pnlSpare = new QLabel(Status);
    pnlSpare->setFixedWidth(50);
    Status->AddPanel(pnlMessage, 0);
    Status->AddPanel(pnlProgress, 1);
    Status->AddPanel(pnlSpare, 0);
    setStatusBar(Status);
}

// ---------------------------------------------------------------- FormCreate

void TfrmTextView::FormCreate()
{
    // The steps share one lambda, so an exception that leaves one of them skips all the steps
    // after it. A step that may fail without harm to the rest needs its own try block, as the
    // temporary file name has.
    GuardedCall(this, [&] {
        StatusPosition = 0;
        StatusMaximum = 1;
        MusicArchive.reset();
        DebugLogWrite("Creating...preparing to read from registry.");
        Level = std::make_unique<TFF7Level>();
        Preview->PreviewScreens.Clear();
        Preview->PreviewIndex.Clear();
        Preview->PreviewEnabled = true;
        LevelCopy.reset();
        RawArchive.reset();
        FastArchive.reset();
        try {
            // Only the name is formed here. If the folder cannot be had, the name stays empty and
            // start-up goes on; FormDestroy then has no file to delete.
            MusicTempFile = vellplatform::PrivateTempFolder() + "ZARNI.MID";
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            MusicTempFile.clear();
        }
        // From here on, progress reported through this hook reaches the status bar. FormDestroy
        // takes the hook out again.
        LGPProgress = StatusProgress;
        // Loaded before the settings, because ReadSettings runs btnMIDIDescClick and the lists
        // should be filled by then.
        LoadMusicLists();
        ReadSettings();
        {
            // The block ends the life of this INI object before the visibility handlers below run.
            vellplatform::IniFile ini(kSettingsFileName);
            RestoreToolbarPositions(*this, ini, {tbZarniFiles, tbZarniMidi, tbZarniLengths},
                                    {winZarniBack, winZarniPreview, winZarniHelp});
        }
        // The handlers are called directly because a toolbar emits visibilityChanged on show and
        // hide events, and it gets no show event while the main window is still off screen.
        // Without these calls the handlers would miss the restored state.
        tbZarniFilesVisibleChanged();
        tbZarniMidiVisibleChanged();
        winZarniHelpVisibleChanged();
        winZarniBackVisibleChanged();
        winZarniPreviewVisibleChanged();
        tbZarniLengthsVisibleChanged();
        // Must follow ReadSettings, which fills GameFolder from the stored path.
        FindGameFolder();
        DebugLogWrite("Created: Registry examined, StrStrList created.");
        // Cleared at the very end, since mmoTextChange is already connected and an earlier step
        // may have marked the text as changed.
        TextChanged = false;
    });
}

// Fills three parallel lists: the first holds the identifiers, the other two hold the values
// looked up for them. Index i stands for the same piece in all three.
void TfrmTextView::LoadMusicLists()
{
    for (TStringList& list : MusicLists)
        list.Clear();
    // Without the identifiers there is nothing to look up, so a missing MidiData0 leaves all three
    // lists empty.
    std::unique_ptr<TStream> ids(VellStream("MidiData0"));
    if (!ids)
        return;
    MusicLists[0].LoadFromStream(*ids);
    for (int n = 1; n <= 2; ++n) {
        std::unique_ptr<TStream> stream(VellStream("MidiData" + std::to_string(n)));
        TStringList values;
        // A missing stream leaves the lookup table empty rather than ending the loop, so the list
        // still receives one entry for each identifier.
        if (stream)
            values.LoadFromStream(*stream);
        for (int i = 0; i < MusicLists[0].Count(); ++i) {
            // The key is a copy, so the identifier in the first list keeps its case. Only A to Z
            // are lowered, independent of the locale: an identifier ABC is looked up as abc.mid.
            std::string key = MusicLists[0][i];
            for (char& c : key)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            // Adds an entry whatever the lookup returns; skipping one would shift the later
            // entries against the identifiers.
            MusicLists[n].Add(values.Values(key + ".mid"));
        }
    }
}

// Applies the stored settings, largely by running the same handlers a click would run, so that
// marks, fields and widgets change together. It expects the widgets to exist and the music lists
// to be loaded.
void TfrmTextView::ReadSettings()
{
    vellplatform::IniFile ini(kSettingsFileName);
    const ZarniSettings s = ReadZarniSettings(ini, BackSeek);

    ClickCompression(s.Compression);

    // The stored bounds are applied at once, kept on the visible screen and
    // never below a usable size. They are the window's inner bounds (without
    // the frame), as written at exit: the frame is the window manager's and
    // is not known until the window is on screen, so a frame position
    // written and restored drifts by the frame's size at every start.
    const QRect bounds(s.Left, s.Top, std::clamp(s.Width, 200, 10000), std::clamp(s.Height, 150, 10000));
    // The frame, where it is known already, is kept on the screen with it.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // The thickness of the frame on each side, or zero while the frame is not known. With a frame
    // starting at (100, 100) and an inner area at (104, 124), the left margin is 4 and the top
    // margin 24.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    // The bounds are grown by the frame, moved onto the screen and shrunk again, so the title bar
    // is kept on the screen too while the window still receives inner bounds.
    setGeometry(KeepOnScreen(bounds.marginsAdded(margins)).marginsRemoved(margins));

    ClickViewOption(s.ViewBackground);

    // Set one below the stored mode because btnMIDIDescClick moves on to the next one: a stored 2
    // becomes 1 here and the click brings it to 2. A negative setting counts as 0, which gives -1
    // before the click.
    midiDescMode_ = std::max(0, s.MIDIDesc) - 1;
    btnMIDIDescClick();

    FastLGP = s.QuickLGP;
    // The mark is set directly, with no call of the handler, because FastLGP already has its value
    // from the line above.
    mnuLGPQuick->setChecked(FastLGP);

    // The mark is set to the opposite of the stored value because the handler inverts it. A stored
    // true gives an unchecked item, and the call below checks it and applies the flat style. The
    // Text item at the end works the same way.
    mnuFlatbuttons->setChecked(!s.FlatBtn);
    mnuFlatbuttonsClick();

    // The path may be empty or name a folder that is gone; FindGameFolder checks that afterwards.
    GameFolder = GameFolderFromSetting(s.FF7Path);
    BackSeek = s.BackSeek;
    ConstantRecalc = s.ConstantRecalc;
    DodgyComp = s.DodgyComp;

    mnuText->setChecked(!s.TextBtn);
    mnuTextClick();
}

// Settles which game folder is used and makes its data folder the current folder. The stored
// folder wins if it exists; the registry is asked only when it is empty or missing.
void TfrmTextView::FindGameFolder()
{
    if (GameFolder.empty() || !vellplatform::FolderExists(GameFolder)) {
        // An empty answer leaves GameFolder as it was, so a stored path whose folder is absent at
        // the moment is kept and written back at exit.
        const std::string registry = vellplatform::GameFolderFromRegistry();
        if (!registry.empty())
            GameFolder = registry;
    }
    // Tested again because the registry, too, may name a folder that no longer exists.
    if (!GameFolder.empty() && vellplatform::FolderExists(GameFolder)) {
        // The name is appended without a separator, so GameFolder has to end in a slash:
        // /games/ff7/ gives /games/ff7/data. The lookup ignores case, since the folder may be
        // spelt Data or DATA on a file system that tells them apart.
        const std::string data = vellplatform::ResolvePathNoCase(GameFolder + "data");
        // Relative paths start from this folder after the call. A failure is only logged, and the
        // program keeps its previous current folder.
        if (::chdir(data.c_str()) != 0)
            DebugLogWrite("Could not change the current folder to " + data + ": " + std::strerror(errno));
    } else {
        Prompts().ShowMessage(kNoGameFolderWarning);
    }
}

void TfrmTextView::mnuSetFF7FolderClick()
{
    GuardedCall(this, [&] {
        // The folder dialog opens at the game folder when there is one, else
        // at the home folder (the stored "::" of a first start names no
        // folder); the current folder is not changed by a new choice.
        std::string folder = GameFolder;
        if (folder.empty() || !vellplatform::FolderExists(folder)) {
            // HOME may be unset or empty; the dialog then opens at the root folder.
            const char* home = std::getenv("HOME");
            folder = home && *home ? home : "/";
        }
        SelFolder->SetDirectory(folder);
        // A cancelled dialog leaves GameFolder unchanged. The slash added here is what
        // FindGameFolder and other code that appends names directly depend on.
        if (SelFolder->Execute())
            GameFolder = vellplatform::WithTrailingSlash(SelFolder->Directory());
    });
}

// ---------------------------------------------------------------- FormShow

void TfrmTextView::PlaceToolWindows()
{
    // Tool windows without a saved place start beside the main window: the
    // background to its right, the help to its left, the previewer below.
    // The main window starts near the screen's right edge, so a side with no
    // room gives way to the other side rather than covering the main window.
    const vellplatform::IniFile ini(kSettingsFileName);
    const QRect frame = frameGeometry();
    // Gives null when the centre of the window lies on no screen. The free area is then empty, and
    // side settles for its first choice without a test.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const auto rightOf = [&](QSize) { return frame.topRight() + QPoint(8, 0); };
    // The tool window's width is subtracted so that its right edge ends 8 pixels before the main
    // window. With the frame at x 400 and a width of 180, it starts at 212 and covers 212 to 391.
    const auto leftOf = [&](QSize size) { return frame.topLeft() - QPoint(size.width() + 8, 0); };
    // Tries the preferred side, then the other, and takes the second only if the whole window fits
    // there. If neither side has room, the first choice is returned and KeepOnScreen moves it
    // later.
    const auto side = [&](QSize size, bool preferRight) {
        const QPoint first = preferRight ? rightOf(size) : leftOf(size);
        if (room.isEmpty() || room.contains(QRect(first, size)))
            return first;
        const QPoint second = preferRight ? leftOf(size) : rightOf(size);
        return room.contains(QRect(second, size)) ? second : first;
    };
    struct Default {
        QDockWidget* window;
        QSize size;
        QPoint at;
    };
    const Default defaults[] = {
        {winZarniBack, QSize(340, 260), side(QSize(340, 260), true)},
        {winZarniPreview, QSize(420, 150), frame.bottomLeft() + QPoint(0, 8)},
        {winZarniHelp, QSize(180, 440), side(QSize(180, 440), false)},
    };
    for (const Default& d : defaults) {
        // Windows with a section in the INI file already got their place in FormCreate, and docked
        // windows are laid out by the main window; both are left alone.
        if (ini.SectionExists(d.window->objectName().toStdString()) || !d.window->isFloating())
            continue;
        const QRect place = KeepOnScreen(QRect(d.at, d.size));
        d.window->setGeometry(place);
        // A floating window that was never shown takes its own size when it
        // first appears; the place is applied again then.
        d.window->setProperty("pendingGeometry", place);
    }
}

// Applies the place remembered by PlaceToolWindows once the window is on screen. While the window
// is hidden or docked nothing happens and the place stays stored for a later call.
void TfrmTextView::ApplyPendingGeometry(QDockWidget* window)
{
    const QVariant place = window->property("pendingGeometry");
    if (!place.isValid() || !Shown(window) || !window->isFloating())
        return;
    // Cleared before the geometry is set, so an event caused by the move finds nothing pending,
    // and a window the user has moved since is not put back at its next show.
    window->setProperty("pendingGeometry", QVariant());
    window->setGeometry(place.toRect());
}

void TfrmTextView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event again each time the window is hidden and shown, so the flag limits the
    // placing and the start-up work to the first one.
    if (!shown_) {
        shown_ = true;
        GuardedCall(this, [&] { PlaceToolWindows(); });
        // The first show's work runs once the window is on screen, so its
        // question appears over the window.
        QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
    }
}

// The start-up work that needs the window on screen. It is split into separate guarded calls, so a
// failure while loading the index does not keep the Tools menu or the scripts from their turn.
void TfrmTextView::FormShow()
{
    GuardedCall(this, [&] {
        Preview->winZarniPreviewResize();
        TStringList lines;
        // The question is asked only when no index could be loaded, and the indexer runs only
        // after a yes; a no leaves the previewer without an index for now.
        if (LoadPreviewIndex(lines))
            Preview->SetPreviewIndex(lines);
        else if (ConfirmYesNo(kNoIndexQuestion))
            mnuIndexerClick();
    });
    GuardedCall(this, [&] { BuildToolsMenu(); });
    // The start-up scripts run through the console; an exception of one of
    // their lines ends the script run and is logged.
    GuardedCall(this, [&] { RunConsoleScripts(kConsoleScriptExtension); });
    // Comes after the scripts, so the console opens with their run finished. The pointer is tested
    // because the console window need not exist.
    if (ConsoleSwitchGiven() && frmVellConsole) {
        frmVellConsole->show();
        // Opened for typing: it takes the keyboard from the main window.
        frmVellConsole->activateWindow();
    }
}

bool TfrmTextView::ConsoleSwitchGiven()
{
    // Entry 0 is the program itself, so the switch counts only as the first argument after it,
    // spelt exactly this way and in lower case.
    const QStringList args = QCoreApplication::arguments();
    return args.size() > 1 && args[1] == QLatin1String("-console");
}

// ---------------------------------------------------------------- FormDestroy

void TfrmTextView::closeEvent(QCloseEvent* event)
{
    // Settings are written while the window and its tool windows still have
    // their places; no question is asked about unsaved changes.
    GuardedCall(this, [&] { WriteSettings(); });
    event->accept();
    // Closing the main window ends the program, however it is closed, also
    // while the console window or another window is still open (those alone
    // would keep the application running).
    QCoreApplication::quit();
}

// Releases what the window holds, called from the destructor. The three guarded calls are separate
// so that a failure to write the settings or to clear the document does not stop the rest of the
// clean-up.
void TfrmTextView::FormDestroy()
{
    // Covers a window that is destroyed without having been closed. After a normal close the
    // settingsWritten_ flag makes this call return at once.
    GuardedCall(this, [&] { WriteSettings(); });
    GuardedCall(this, [&] { ClearDocument(true); });
    GuardedCall(this, [&] {
        // The hooks are global, so each is removed only if it still points to StatusProgress; a
        // function installed by other code stays in place.
        if (LGPProgress == StatusProgress)
            LGPProgress = nullptr;
        if (LZSProgress == StatusProgress)
            LZSProgress = nullptr;
        Level.reset();
        // The player is closed before the archive is released and the temporary file deleted, so
        // it is not still playing from something that is going away.
        CloseMusicPlayer();
        MusicArchive.reset();
        for (TStringList& list : MusicLists)
            list.Clear();
        if (!MusicTempFile.empty() && vellplatform::FileExists(MusicTempFile))
            ::unlink(MusicTempFile.c_str());
    });
}

void TfrmTextView::WriteSettings()
{
    if (settingsWritten_)
        return;
    // Set before the writing starts, so each window makes one attempt: if it fails with an
    // exception in closeEvent, the call from the destructor does not try again.
    settingsWritten_ = true;
    vellplatform::IniFile ini(kSettingsFileName);
    // Every key at once: one rewrite of the file rather than one per key.
    ini.BeginUpdate();
    SaveToolbarPositions(*this, ini, {tbZarniFiles, tbZarniMidi, tbZarniLengths},
                         {winZarniBack, winZarniPreview, winZarniHelp});
    ZarniSettings s;
    s.Compression = CompressionSetting();
    // The mark as the user sees it is stored. ReadSettings sets the opposite before calling the
    // handler, which brings back this same state.
    s.FlatBtn = mnuFlatbuttons->isChecked();
    s.TextBtn = mnuText->isChecked();
    s.FF7Path = GameFolder;
    s.ConstantRecalc = ConstantRecalc;
    s.DodgyComp = DodgyComp;
    s.QuickLGP = FastLGP;
    // Reduces the mode to 0, 1 or 2, also when it is negative, since the remainder in C++ keeps
    // the sign: -1 gives (-1 + 3) % 3 = 2, and 4 gives 1.
    s.MIDIDesc = ((midiDescMode_ % 3) + 3) % 3;
    // The inner bounds, as restored at start.
    const QRect bounds = geometry();
    s.Width = bounds.width();
    s.Height = bounds.height();
    s.Top = bounds.y();
    s.Left = bounds.x();
    s.ViewBackground = ViewOption;
    WriteZarniSettings(ini, s);
    ini.UpdateFile();
}

// ---------------------------------------------------------------- helpers

void TfrmTextView::SetMsg(const std::string& text)
{
    // Messages are Windows-1252 bytes inside the program and are converted for display; Msg
    // converts back. The label is the only place where the message is kept.
    pnlMessage->setText(Cp1252ToQString(text));
    // Shown at once: long operations keep the thread.
    pnlMessage->repaint();
}

std::string TfrmTextView::Msg() const
{
    return vellplatform::QStringToCp1252(pnlMessage->text());
}

// A free function, so that it can be stored in the progress hooks of the archive code. The
// counters are set first because Progressed takes no arguments; the tests let it be called when
// there is no window, in which case only the counters change.
void StatusProgress(int32_t Position, int32_t Maximum)
{
    StatusPosition = Position;
    StatusMaximum = Maximum;
    if (frmTextView && frmTextView->pnlProgress)
        frmTextView->pnlProgress->Progressed();
}
