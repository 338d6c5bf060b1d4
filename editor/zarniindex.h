// The preview index builder: measures, once, the dialogue box of every text of
// an unaltered FLEVEL.LGP and keeps the sizes in "PREVIEW.IDX", so that the
// previewer shows each text in a window as large as the game's own box while
// the user edits it.
//
// "PREVIEW.IDX": lines separated by CR LF, one per field level that has text
// items, in the archive's table-of-contents order, each
//   name=WxH,WxH,...,
// with the level's name as the table of contents spells it and, for each text
// item in the level's order, the box width and height in decimal (at most 800
// and 600), each followed by ",". A name occurs once. Readers look a level up
// by name without regard to case; the n-th part belongs to the n-th item.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "base/StringList.h"
#include "editor/ProgressRepaint.h"
#include "gamedata/ff7measure.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TMemoryStream;

inline constexpr const char* kPreviewIndexName = "PREVIEW.IDX";

// "WxH" with the width cut to 800 and the height to 600.
std::string FormatBoxSize(const TBoxSize& size);

// The value part of one level's line (every item's box followed by ","),
// from the level's stored data (LZS). Empty for a level without text items
// or data that is not LZS. Raises what loading the level raises.
std::string IndexLevel(TMemoryStream& levelData);

// Progress of a scan: the entry about to be read (index from 0, its name) and
// the entry count; once more at the end with index = count and an empty name.
using TIndexProgress = std::function<void(int32_t index, int32_t count, const std::string& name)>;

// Builds the index lines from the archive at archivePath. Entries whose data
// cannot be read or whose level cannot be loaded get no line, and the scan
// goes on; names that could not stand in a line (empty, or holding "=", CR
// or LF) are skipped. Raises EFOpenError when the archive cannot be opened,
// EReadError / ELGPError when its table of contents cannot be read.
// The archive is read on the calling thread, in order, where progress and
// cancelled are called too; the levels are loaded and measured on threads
// worker threads (0: one per processor the process may run on; 1: all on the
// calling thread), which call no hook: LZSProgress is the empty routine while
// they run. The result does not depend on the number of threads. When
// cancelled answers true (asked after each progress call and while waiting
// for the workers) the scan stops and raises EAbort.
TStringList BuildPreviewIndex(const std::string& archivePath, const TIndexProgress& progress = {},
    const std::function<bool()>& cancelled = {}, unsigned threads = 0);

// The folder the index goes to when the program folder is not writable:
// "$XDG_DATA_HOME/vellamor/" (when set and absolute), else
// "~/.local/share/vellamor/". Ends in "/"; not created here.
std::string PreviewIndexDataFolder();

// Writes the lines as "PREVIEW.IDX" (through a temporary file and a rename)
// into the program folder, replacing the file there whatever the case of its
// name; when that folder cannot be written, into PreviewIndexDataFolder()
// (created as needed). Returns the path written. Raises EFCreateError or
// EWriteError when neither place can be written; no file is then changed.
std::string SavePreviewIndex(const TStringList& lines);

// Reads the preview index the program uses: the newer of the program
// folder's file and the data folder's file, else the named stream
// "PREVIEW.IDX". Returns false (lines emptied) when there is none or it
// cannot be read.
bool LoadPreviewIndex(TStringList& lines);

class TfrmZarniIndex : public QDialog {
    Q_OBJECT

public:
    // The fixed-size dialog captioned "Index Builder", centred on the screen.
    explicit TfrmZarniIndex(QWidget* parent = nullptr);
    ~TfrmZarniIndex() override;

    // Shows the dialog modally (through the prompt interface). Returns true
    // when a scan finished and its index was saved; newIndex then holds a
    // copy of its lines. False (newIndex untouched) when the user cancelled.
    bool Execute(TStringList& newIndex);

    // After a successful scan: the lines built and the file written.
    const TStringList& IndexLines() const { return lines_; }
    const std::string& SavedPath() const { return savedPath_; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtLGP = nullptr;
    QPushButton* btnLGP = nullptr;
    QPushButton* btnScan = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblCurrent = nullptr;
    QProgressBar* Progress = nullptr;

public slots:
    // Opens opnLGP; a confirmed file name goes into edtLGP.
    void btnLGPClick();
    // Builds the index from the archive in edtLGP, saves "PREVIEW.IDX" and
    // closes the dialog (accepted). A failure to open or read the archive, or
    // to write the file, is shown to the user; the dialog then stays open and
    // the index on disk is unchanged.
    void btnScanClick();

protected:
    // Esc or the close box during a scan asks the scan to stop instead.
    void reject() override;

private:
    TStringList lines_;
    std::string savedPath_;
    bool built_ = false;
    TProgressRepaint scanRepaint_;
    bool scanning_ = false;
    bool cancelRequested_ = false;
};

// The one instance, created with the program's other forms.
extern TfrmZarniIndex* frmZarniIndex;
