// The main window: one field level at a time (the document), opened from a
// plain file or from an entry of an LGP archive, listed as dialogue entries,
// edited in the text editor and written back beside the file, into the
// archive, into another archive or to a file of the user's choice. Around it:
// find, the compression choice, the toolbar look, the status bar with its
// progress panel, the Tools menu that calls every tool with the plug-in
// record, the background window and the music list.
//
// Every handler is a slot with the design's name, wrapped so that an
// exception ends the command and is logged (LogApplicationException) instead
// of unwinding through Qt. Questions and messages go through Prompts().
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/StringList.h"
#include "editor/Collections.h"
#include "editor/Prompts.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QImage;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;
class TFF7Level;
class TLGPFile;
class TMemoryStream;
class TRawLGPFile;
class TStream;
class StatusProgressPanel;
class BackgroundImage;
class TZarniPreview;
class TPathDialog;
class FormRegistry;

// The progress shown on the status bar's panel 1 (0 and 1 at start).
extern int32_t StatusPosition;
extern int32_t StatusMaximum;
// The program's progress routine (a TProgressProc): stores position and
// maximum and repaints the status bar at once, so the bar moves while a long
// operation keeps the thread. Installed as LGPProgress when the main window is
// created and as LZSProgress by its first save.
void StatusProgress(int32_t Position, int32_t Maximum);

class TfrmTextView : public QMainWindow {
    Q_OBJECT

public:
    // FormCreate: builds the window, reads the settings, finds the game folder.
    explicit TfrmTextView(QWidget* parent = nullptr);
    // FormDestroy: saves the toolbar positions and settings, closes the document.
    ~TfrmTextView() override;

    // ---- document state (see the design's field table) ----
    std::unique_ptr<TFF7Level> Level;
    std::unique_ptr<TMemoryStream> LevelCopy;
    std::unique_ptr<TRawLGPFile> RawArchive;
    std::unique_ptr<TLGPFile> FastArchive;
    std::string DocumentPath;
    int32_t EntryIndex = -1;
    std::string DocumentIdentity;
    int32_t CurrentItem = -1;
    bool TextChanged = false;
    int32_t FindItem = 0;
    int32_t FindPos = 0;
    std::string FindText;
    std::string GameFolder;  // ends in "/" (or is empty: no folder)
    bool FastLGP = false;
    // The previewer's screens, index lines and enable flag live in Preview
    // (PreviewScreens, PreviewIndex, PreviewEnabled).
    std::array<TStringList, 3> MusicLists;
    std::string MusicTempFile;
    std::unique_ptr<TLGPFile> MusicArchive;
    uint8_t ViewOption = 0;  // background view option 0 to 5

    // Settings read at creation and written back unchanged.
    bool ConstantRecalc = true;
    bool DodgyComp = true;

    // ---- components (objectName = the member's name) ----
    QMenu* mnuFile = nullptr;
    QAction* mnuLoad = nullptr;
    QAction* mnuOpenfromsameLGP = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuSavechanges = nullptr;
    QAction* mnuMerge = nullptr;
    QAction* mnuSaveAsSeparate = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuOptions = nullptr;
    QAction* mnuLGPQuick = nullptr;
    QAction* mnuSettextcode = nullptr;
    QAction* mnuSetFF7Folder = nullptr;
    QMenu* mnuCompression = nullptr;
    QActionGroup* grpCompression = nullptr;
    QAction* mnuNoCompression = nullptr;
    QAction* mnu8Bit = nullptr;
    QAction* mnu16bit = nullptr;
    QAction* mnuDravos = nullptr;
    QAction* mnuTemmerin = nullptr;
    QMenu* mnuToolbars = nullptr;
    QAction* mnuFlatbuttons = nullptr;
    QAction* mnuText = nullptr;
    QAction* mnuFiletoolbar = nullptr;
    QAction* mnuMiditoolbar = nullptr;
    QAction* mnuBackgroundtoolbar = nullptr;
    QAction* mnuPreviewtoolbar = nullptr;
    QAction* mnuLengthtoolbar = nullptr;
    QAction* mnuHelpToolbar = nullptr;
    QMenu* mnuTools = nullptr;
    QAction* mnuToolsSeparator = nullptr;  // the separator before "Inde&xer"
    QAction* mnuIndexer = nullptr;
    QAction* mnuViewdebuglog = nullptr;
    QAction* mnuFind = nullptr;
    QAction* mnuFindNext = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpHelp = nullptr;
    QAction* mnuAbout = nullptr;

    QToolBar* tbZarniFiles = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnOpenLGP = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnMerge = nullptr;
    QToolButton* btnSaveOut = nullptr;
    QToolBar* tbZarniMidi = nullptr;
    QToolButton* btnPlayMIDI = nullptr;
    QToolButton* btnMIDIDesc = nullptr;
    QMenu* popMIDI = nullptr;
    QAction* mnuMIDIFilenames = nullptr;
    QAction* mnuMIDITitles = nullptr;
    QAction* mnuMIDIDescriptions = nullptr;
    QComboBox* cmbMIDI = nullptr;
    QToolBar* tbZarniLengths = nullptr;
    QCheckBox* chkFixLength = nullptr;

    QDockWidget* winZarniBack = nullptr;
    BackgroundImage* imgBack = nullptr;
    QMenu* popBackground = nullptr;
    QMenu* Resizewindowby1 = nullptr;
    QAction* mnuStretch14 = nullptr;
    QAction* mnuStretch12 = nullptr;
    QAction* mnuStretch11 = nullptr;
    QAction* mnuStretch21 = nullptr;
    QAction* mnuStretchtowindow = nullptr;
    QAction* mnuStretchmaintainratio = nullptr;
    QDockWidget* winZarniPreview = nullptr;
    TZarniPreview* Preview = nullptr;
    QDockWidget* winZarniHelp = nullptr;
    QPlainTextEdit* mmoCodes = nullptr;

    QSplitter* splMain = nullptr;
    QListWidget* lstKey = nullptr;
    QPlainTextEdit* mmoText = nullptr;
    TStatusBar* Status = nullptr;
    QLabel* pnlMessage = nullptr;
    StatusProgressPanel* pnlProgress = nullptr;
    QLabel* pnlSpare = nullptr;

    // The dialogs of the window.
    TPathDialog* SelFolder = nullptr;
    FileDialogSpec opnAllLGP;
    FileDialogSpec opnLGP;
    FileDialogSpec savAny;

    // ---- operations ----
    // Panel 0 of the status bar shows text (Windows-1252).
    void SetMsg(const std::string& text);
    // The text panel 0 shows.
    std::string Msg() const;
    // Loads a level from stream (which stays the caller's) and lists its items.
    void LoadLevelText(TStream& stream);
    // Writes the music choice into the level and the editor's text into the
    // shown item (when one is shown).
    void CommitEntry();
    // Drops the document; with closeArchives also the archive objects.
    void ClearDocument(bool closeArchives);
    // Draws picture into the background window by the view option; nothing
    // when the window is hidden or picture is null. Does not take ownership.
    void ShowBackground(const QImage* picture);
    // Decodes the current level's background and shows it.
    void RefreshBackground();
    // Fills the Tools menu from PluginList (once per run; FormShow does it).
    void BuildToolsMenu();
    // The first show's work (FormShow); runs once, from the first show event.
    void FormShow();
    // True when the program's first argument is exactly "-console" (compared
    // with case): the console window is then shown at the first show.
    static bool ConsoleSwitchGiven();
    // The window caption.
    std::string Caption() const;
    // The memo's text (Windows-1252, CR LF).
    std::string MemoText() const;
    // The current background picture (null image when none).
    QImage BackgroundPicture() const;
    // Whether a tool window or toolbar is visible in the design's sense (its
    // own visibility, whatever the main window's state).
    static bool Shown(const QWidget* w);

public slots:
    // The window's creation and destruction handlers (run by the constructor
    // and the destructor).
    void FormCreate();
    void FormDestroy();
    // File menu and toolbar.
    void mnuLoadClick();
    void mnuOpenfromsameLGPClick();
    void mnuCloseClick();
    void mnuSavechangesClick();
    void mnuMergeClick();
    void mnuSaveAsSeparateClick();
    void mnuExitClick();
    // Options.
    void mnuLGPQuickClick();
    void mnuSettextcodeClick();
    void mnuSetFF7FolderClick();
    void mnuNoCompressionClick();
    void mnu8BitClick();
    void mnu16bitClick();
    void mnuDravosClick();
    void mnuTemmerinClick();
    void mnuFlatbuttonsClick();
    void mnuTextClick();
    void mnuFiletoolbarClick();
    void tbZarniFilesVisibleChanged();
    void mnuMiditoolbarClick();
    void tbZarniMidiVisibleChanged();
    void mnuLengthtoolbarClick();
    void tbZarniLengthsVisibleChanged();
    void mnuHelpToolbarClick();
    void winZarniHelpVisibleChanged();
    void mnuBackgroundtoolbarClick();
    void winZarniBackVisibleChanged();
    void mnuPreviewtoolbarClick();
    void winZarniPreviewVisibleChanged();
    // The previewer's "  Next" label and its window's resize (the previewer
    // does the work).
    void Label1Click();
    void winZarniPreviewResize();
    void mnuViewOptionClick();
    // Tools and help.
    void mnuPluginClick();
    void mnuIndexerClick();
    void mnuViewdebuglogClick();
    void mnuFindClick();
    void mnuFindNextClick();
    void mnuHelpHelpClick();
    void mnuAboutClick();
    // Document views.
    void lstKeyClick();
    void lstKeyDblClick();
    void mmoTextChange();
    void chkFixLengthClick();
    // Music toolbar.
    void mnuMIDIClick();
    void btnMIDIDescClick();
    void btnPlayMIDIClick();

public:
    // The plug-in call of mnuPluginClick for a given entry routine (tests and
    // the console call it directly). Returns the routine's result flags, or -1
    // when the routine raised (logged).
    int32_t CallPlugin(void* entryRoutine);
    // Applies a view option as a click on its item (0 to 5; others: nothing).
    void ClickViewOption(int option);
    // Applies a compression setting as a click on its item (0 to 4; others: nothing).
    void ClickCompression(int value);
    // The compression setting of the checked item.
    int CompressionSetting() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Registers the window's published fields with the form registry.
    void RegisterFields(FormRegistry& screen);
    void CreateMenus();
    void CreateToolbars();
    void CreateToolWindows();
    void CreateCentral();
    void CreateStatusBar();
    void LoadMusicLists();
    void ReadSettings();
    void WriteSettings();
    void FindGameFolder();
    void PlaceToolWindows();
    void ApplyPendingGeometry(QDockWidget* window);
    void ApplyButtonLook();
    void SetCaption(const std::string& caption);
    void SelectAndShowItem(int index);
    void SelectInMemo(int start, int length);
    bool PickEntry(const TStringList& names, const std::string& prompt, TLGPFile* previewArchive, int& chosen);
    void AfterToolCall();
    void ShowSaveFailure(const std::exception& e);
    void SetMemoText(const std::string& text);
    std::string SelectedLine() const;
    void SizePreviewFromIndex();
    bool ToggleCheck(QAction* item);

    bool shown_ = false;
    bool toolsMenuBuilt_ = false;
    bool settingsWritten_ = false;
    int midiDescMode_ = 0;
};

// The one main window (null before it is created and after it is destroyed).
extern TfrmTextView* frmTextView;
