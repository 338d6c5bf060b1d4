/*
 * Turns an archive of field levels into text lines of dialogue box sizes, one line per level name,
 * then stores them for the previewer and reads them back. The scan reads entries one after another
 * on the calling thread, hands each to a worker that measures its texts, and collects the results
 * from the front of a queue, so lines come out in archive order however the workers finish. The
 * dialog runs the scan inside its button handler, pumping events from the progress callback so
 * that the user can cancel. A finished scan is saved before the dialog keeps the lines and closes
 * as accepted.
 */
#include "editor/zarniindex.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>


#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/OrderedWorkers.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "base/Vellstream.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/Prompts.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"

// The constructor does not set this pointer; the destructor clears it when it refers to the form
// being destroyed.
TfrmZarniIndex* frmZarniIndex = nullptr;

namespace {

constexpr int32_t kMaxBoxWidth = 800;
constexpr int32_t kMaxBoxHeight = 600;

constexpr const char* kCaption = "Index Builder";
constexpr const char* kLabel1Text
    = "In order to display an accurate preview window for the text, Zarni must first examine the original level "
      "file to see how much space was allocated for each block of text.";
constexpr const char* kLabel2Text
    = "Once Zarni has examined the original files, it stores the information, so this step should only need to "
      "take place once. It requires an ORIGINAL, UNALTERED copy of FLEVEL.LGP. This can be found on the FF7 game "
      "CD's. The scanning may take some time.";
constexpr const char* kLabel3Text = "FLEVEL location:";
constexpr const char* kDoneText = "Done!";
constexpr const char* kOpenFilter = "FLEVEL archive|FLEVEL.LGP|LGP archives|*.LGP|All files|*.*";

// Gives the path in the byte encoding the file system functions expect. btnLGPClick uses
// decodeName for the way back.
std::string NativePath(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// A name that can stand as the name part of a line: one holding "=" would be
// split in the wrong place, a line break would break the file into lines.
bool UsableIndexName(const std::string& name)
{
    return !name.empty() && name.find_first_of("=\r\n") == std::string::npos;
}

// LZS data begins with its own length: the stored size minus 4.
bool LooksLikeLzs(const TMemoryStream& data)
{
    const ByteReader r(data.Bytes());
    // Data shorter than 4 bytes fails the first test, so the length is not read from it. An entry
    // of 104 bytes must begin with the number 100. The sum is made in 64 bits: in 32 bits, a
    // stored length of 4294967295 would wrap to 3.
    return r.Has(0, 4) && uint64_t(r.U32(0)) + 4 == r.Size();
}

// The existing file of that name in the folder, whatever its case ("" when none).
std::string ExistingIndexFile(const std::string& folder)
{
    // The search yields a bare name, which is joined to the folder without a separator, so folder
    // must end in "/".
    const std::string found = vellplatform::FindNameNoCase(folder, kPreviewIndexName);
    if (found.empty() || !vellplatform::FileExists(folder + found))
        return std::string();
    return folder + found;
}

void WriteIndexInto(const std::string& folder, const std::string& bytes, std::string& written)
{
    // An existing file keeps its own spelling and is replaced. On a case-sensitive file system,
    // writing the standard name instead would leave two index files side by side.
    std::string path = ExistingIndexFile(folder);
    if (path.empty())
        path = folder + kPreviewIndexName;
    WriteWholeFile(path, bytes.data(), bytes.size());
    // Set after the write has returned, so a failed write leaves the caller's string as it was.
    written = path;
}

} // namespace

std::string FormatBoxSize(const TBoxSize& size)
{
    // Negative sizes become 0, so a box of 900 by -5 is written as "800x0".
    const int32_t w = std::clamp(size.width, 0, kMaxBoxWidth);
    const int32_t h = std::clamp(size.height, 0, kMaxBoxHeight);
    return std::to_string(w) + "x" + std::to_string(h);
}

std::string IndexLevel(TMemoryStream& levelData)
{
    // Loading starts at the first byte, wherever filling the stream left its position.
    levelData.SetPosition(0);
    const std::unique_ptr<TFF7Level> level = TFF7Level::CreateFromStream(levelData);
    std::string value;
    for (int i = 0; i < level->ItemCount(); ++i) {
        const TFF7TextItem item = level->GetItem(i);
        TBoxSize size;
        MeasureDialogue(item.Name, item.Text, item.Kind != ikMiscText, size);
        // Each box is followed by a comma, the last one too: two items give a value such as
        // "200x73,150x41,". A level without items gives an empty string, which the scan takes as
        // "no line".
        value += FormatBoxSize(size);
        value += ',';
    }
    return value;
}

namespace {

// One entry of a scan: read on the scanning thread, indexed on any thread.
struct IndexJob {
    int32_t index = 0;
    std::string name;
    std::string key; // lower-cased name
    TMemoryStream data;
    std::string value;
    std::string error; // a read or load failure, logged in order
    bool processed = false; // guarded by the workers' lock
};

// Runs on a worker thread or, in a single-threaded scan, on the calling one. Both handlers are
// needed: an exception leaving a thread's function would end the program. After a failure value is
// still empty and error says why.
void IndexJobLevel(IndexJob& job)
{
    try {
        job.value = IndexLevel(job.data);
    } catch (const std::exception& e) {
        job.error = ExceptionLogLine(e);
    } catch (...) {
        job.error = "unknown failure";
    }
    // The level's bytes are dropped as soon as they are measured, because a finished job may wait
    // in the queue behind a slower one.
    job.data.Clear();
}

} // namespace

TStringList BuildPreviewIndex(const std::string& archivePath, const TIndexProgress& progress,
    const std::function<bool()>& cancelled, unsigned threads)
{
    const TLGPFile archive(archivePath, false);
    // The table of contents comes from archive, the entry data from this separate stream. Both are
    // opened before a worker starts, and a failure here goes straight to the caller.
    TFileStream stream(archivePath, fmOpenRead | fmShareDenyNone);
    if (threads == 0)
        threads = TOrderedWorkers<IndexJob>::DefaultThreads();
    (void)DecodeTable[0]; // the text tables are built before the workers read them

    TStringList lines;
    // Names that already have a line, lower-cased: the list itself would be
    // searched line by line for every entry.
    std::unordered_set<std::string> indexed;
    // A job is finished in table-of-contents order, so that a name that
    // occurs twice gets its line from its first occurrence that yields a
    // value, and the log lines keep that order.
    auto finish = [&](IndexJob& job) {
        // A repeated name is dropped before its error is looked at, so a damaged second copy is
        // not logged.
        if (indexed.count(job.key))
            return;
        // Neither a failure nor an empty value marks the name as indexed. If the first "md1" is
        // damaged and the second loads, the second supplies the line.
        if (!job.error.empty()) {
            DebugLogWrite("Preview index: " + job.name + " skipped: " + job.error);
            return;
        }
        if (job.value.empty())
            return;
        lines.Add(job.name + "=" + job.value);
        indexed.insert(job.key);
    };
    // Leaves the scan by exception. The unwinding destroys workers before inFlight, so no thread
    // still uses a job when the jobs are freed.
    auto stopIfCancelled = [&] {
        if (cancelled && cancelled())
            throw EAbort("Preview index scan cancelled");
    };

    // The archive is read here, entry after entry; the levels are loaded and
    // measured by the workers, at most maxInFlight at a time.
    std::deque<std::unique_ptr<IndexJob>> inFlight;
    // Declared before workers and therefore destroyed after them: it stays in force until the
    // threads have been joined.
    const TQuietLZSProgress quiet(threads > 1);
    std::unique_ptr<TOrderedWorkers<IndexJob>> workers; // destroyed first: joins before the jobs go
    if (threads > 1) {
        workers = std::make_unique<TOrderedWorkers<IndexJob>>(threads, IndexJobLevel);
    }
    // Bounds the level data held in memory: 8 threads allow 32 queued jobs before the reading
    // pauses.
    const size_t maxInFlight = size_t(4) * threads;
    // Finishes jobs strictly from the front. Without wait it stops at the first job still being
    // worked on, even if later ones are done; with wait it blocks until the queue is empty. When
    // there are no workers, every queued job counts as done.
    auto drain = [&](bool wait) {
        while (!inFlight.empty()) {
            IndexJob& front = *inFlight.front();
            if (workers && !workers->Done(&front)) {
                if (!wait)
                    return;
                // The cancel check goes along, so a scan can also be stopped while it waits for a
                // slow level.
                workers->WaitFor(&front, stopIfCancelled);
            }
            finish(front);
            inFlight.pop_front();
        }
    };

    const int32_t count = archive.Count();
    for (int32_t i = 0; i < count; ++i) {
        TLGPEntry entry;
        archive.GetEntry(i, entry);
        if (progress)
            progress(i, count, entry.Name);
        // Asked after the progress call, because that callback may process a click on Cancel; the
        // request then takes effect before this entry is read.
        stopIfCancelled();
        if (!UsableIndexName(entry.Name)) {
            DebugLogWrite("Preview index: entry " + std::to_string(i) + " skipped, its name cannot stand in a line");
            continue;
        }
        // Takes over what the workers have completed so far, which keeps the queue short and the
        // set of indexed names current for the test below.
        drain(false);
        auto job = std::make_unique<IndexJob>();
        job->index = i;
        job->name = entry.Name;
        // The names "MD1" and "md1" share one key, as readers ignore case. While earlier jobs are
        // in flight a repeated name is still read, and finish discards it later.
        job->key = LowerCaseAscii(entry.Name);
        // A name with a line already needs nothing more.
        if (inFlight.empty() && indexed.count(job->key))
            continue;
        // One damaged entry (an offset past the end, data that does not load)
        // costs that entry its line, never the scan.
        try {
            ReadLGPEntryData(stream, entry, job->data);
        } catch (const std::exception& e) {
            // The failed job is queued like the others instead of being logged here, so that its
            // message appears in its turn.
            job->error = ExceptionLogLine(e);
        }
        // An entry that is not LZS data is passed over without a log line; it is not treated as
        // damaged.
        if (job->error.empty() && !LooksLikeLzs(job->data))
            continue;
        // A failed read has nothing to measure, and a single-threaded scan has no workers, so
        // these jobs are completed here. In the single-threaded case the drain below finishes the
        // job at once and the queue is empty again for the next entry.
        if (!job->error.empty() || !workers) {
            if (job->error.empty())
                IndexJobLevel(*job);
            // No worker has been given this job, so the flag is set without their lock.
            job->processed = true;
            inFlight.push_back(std::move(job));
            drain(false);
            continue;
        }
        // Must come before the move, which leaves job null. The worker's pointer stays valid
        // because moving the owner does not move the object.
        workers->Add(job.get());
        inFlight.push_back(std::move(job));
        if (inFlight.size() >= maxInFlight)
            drain(true);
    }
    // Collects the jobs still in flight; the closing progress call then follows the last line.
    drain(true);
    if (progress)
        progress(count, count, std::string());
    return lines;
}

std::string PreviewIndexDataFolder()
{
    return vellplatform::DataFolder();
}

std::string SavePreviewIndex(const TStringList& lines)
{
    const std::string bytes = lines.Text();
    std::string written;
    // A stream error alone leads to the second folder; other exceptions pass through. The second
    // attempt stands outside the try, so its failure reaches the caller.
    try {
        WriteIndexInto(vellplatform::ProgramFolder(), bytes, written);
        return written;
    } catch (const EStreamError& e) {
        DebugLogWrite("Preview index: program folder not writable, using the data folder: " + ExceptionLogLine(e));
    }
    WriteIndexInto(vellplatform::MakeDataFolder(), bytes, written);
    return written;
}

bool LoadPreviewIndex(TStringList& lines)
{
    lines.Clear();
    try {
        const std::string inProgram = ExistingIndexFile(vellplatform::ProgramFolder());
        const std::string inData = ExistingIndexFile(PreviewIndexDataFolder());
        std::string chosen = inProgram;
        if (!inData.empty()) {
            // With error codes, last_write_time reports a file that has vanished or cannot be
            // examined without throwing.
            std::error_code e1, e2;
            const auto tData = std::filesystem::last_write_time(inData, e1);
            const auto tProgram
                = inProgram.empty() ? decltype(tData) {} : std::filesystem::last_write_time(inProgram, e2);
            // Equal times favour the program folder. The data folder's file also wins when it is
            // the sole one or the other's time cannot be read. The default time used for a missing
            // program file is not compared, as the empty test comes first.
            if (!e1 && (inProgram.empty() || e2 || tData > tProgram))
                chosen = inData;
        }
        if (!chosen.empty()) {
            // A chosen file that fails to load ends in the handler below; the other file and the
            // named stream are not tried.
            lines.LoadFromFile(chosen);
            return true;
        }
        const std::unique_ptr<TStream> stream(VellStream(kPreviewIndexName));
        if (!stream)
            return false;
        lines.LoadFromStream(*stream);
        return true;
    } catch (const std::exception& e) {
        DebugLogWrite(ExceptionLogLine(e));
        // Drops lines that were read before the failure, so false goes with an empty list.
        lines.Clear();
        return false;
    }
}

// ---------------------------------------------------------------- the dialog

TfrmZarniIndex::TfrmZarniIndex(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmZarniIndex");
    setWindowTitle(QString::fromLatin1(kCaption));
    // The index is the one named stream this program writes into the user's
    // data folder when it cannot write beside itself.
    AddUserDataStream(kPreviewIndexName);

    Label1 = new QLabel(QString::fromLatin1(kLabel1Text), this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label2 = new QLabel(QString::fromLatin1(kLabel2Text), this);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    Label3 = new QLabel(QString::fromLatin1(kLabel3Text), this);
    Label3->setObjectName("Label3");
    edtLGP = new QLineEdit(this);
    edtLGP->setObjectName("edtLGP");
    Label3->setBuddy(edtLGP);
    btnLGP = new QPushButton(QStringLiteral("..."), this);
    btnLGP->setObjectName("btnLGP");
    btnLGP->setFixedWidth(28);
    btnScan = new QPushButton(QStringLiteral("&Scan"), this);
    btnScan->setObjectName("btnScan");
    btnScan->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    lblCurrent = new QLabel(this);
    lblCurrent->setObjectName("lblCurrent");
    lblCurrent->setAlignment(Qt::AlignCenter);
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    // Qt shows a range of 0 to 0 as a moving busy bar, so an idle bar needs a maximum of at least
    // 1.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Progress->setTextVisible(false);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Label3);
    pathRow->addWidget(edtLGP, 1);
    pathRow->addWidget(btnLGP);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnScan);
    buttons->addWidget(btnCancel);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 4);
    body->addWidget(Label1);
    body->addWidget(Label2);
    body->addLayout(pathRow);
    body->addLayout(buttons);
    body->addWidget(lblCurrent);
    auto* outer = new QVBoxLayout(this);
    // The outer layout has no margins, which lets the progress bar reach the window's edges; the
    // body brings its own.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(body);
    outer->addWidget(Progress);

    // Through the one-handler table, so the console sees and can change them.
    FormRegistry& registry = Screen();
    // BindEvents returns the slots it could not connect. Each is logged, and the dialog is still
    // built.
    for (const QString& slot : registry.BindEvents(this, {
             {btnLGP, "clicked()", "btnLGPClick"},
             {btnScan, "clicked()", "btnScanClick"},
             {btnCancel, "clicked()", "reject"},
         }))
        DebugLogWrite("frmZarniIndex: could not connect " + slot.toStdString());
    VELL_FIELD(registry, this, Label1);
    VELL_FIELD(registry, this, Label2);
    VELL_FIELD(registry, this, Label3);
    VELL_FIELD(registry, this, edtLGP);
    VELL_FIELD(registry, this, btnLGP);
    VELL_FIELD(registry, this, btnScan);
    VELL_FIELD(registry, this, btnCancel);
    VELL_FIELD(registry, this, lblCurrent);
    VELL_FIELD(registry, this, Progress);

    // The size must be fixed before the move, which subtracts half of it. On a free area of 1920
    // by 1080 at the origin, the centres are (959, 539) and (209, 124), so the window goes to
    // (750, 415).
    setFixedSize(420, 250);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmZarniIndex::~TfrmZarniIndex()
{
    if (frmZarniIndex == this)
        frmZarniIndex = nullptr;
}

bool TfrmZarniIndex::Execute(TStringList& newIndex)
{
    // Cleared for each showing, so that a scan from an earlier one cannot count as this one's
    // result.
    built_ = false;
    lblCurrent->clear();
    Progress->setValue(0);
    const int result = Prompts().ShowModal(*this);
    if (result != QDialog::Accepted || !built_)
        return false;
    newIndex.Assign(lines_);
    return true;
}

void TfrmZarniIndex::btnLGPClick()
{
    GuardedCall(this, [&] {
        FileDialogSpec opnLGP;
        opnLGP.Filter = kOpenFilter;
        opnLGP.DefaultExt = "LGP";
        opnLGP.FileMustExist = true;
        opnLGP.FileName = NativePath(edtLGP->text());
        std::string chosen;
        if (Prompts().OpenFile(opnLGP, chosen))
            edtLGP->setText(QFile::decodeName(QByteArray::fromStdString(chosen)));
    });
}

// Cancel, Esc and the close box arrive here. During a scan BuildPreviewIndex is still running
// further up the call stack, so the request is noted and the dialog stays until the scan has
// unwound.
void TfrmZarniIndex::reject()
{
    if (scanning_) {
        cancelRequested_ = true;
        return;
    }
    QDialog::reject();
}

void TfrmZarniIndex::btnScanClick()
{
    // The progress callback processes events while this handler is still active, so another call
    // could arrive; it must not start a scan inside the first.
    if (scanning_)
        return;
    GuardedCall(this, [&] {
        const std::string path = NativePath(edtLGP->text());
        TStringList lines;
        scanRepaint_ = TProgressRepaint();
        scanning_ = true;
        cancelRequested_ = false;
        btnScan->setEnabled(false);
        // Resets the state on every way out of the lambda, exceptions included. It stays in effect
        // during the error messages below, so scanning_ is still true while they are shown.
        struct ScanEnd {
            TfrmZarniIndex* form;
            ~ScanEnd()
            {
                form->scanning_ = false;
                form->btnScan->setEnabled(true);
            }
        } scanEnd { this };
        try {
            lines = BuildPreviewIndex(
                path,
                [this](int32_t index, int32_t count, const std::string& name) {
                    // The scan keeps the thread: the feedback is painted, and
                    // the Cancel button heard, on the spot, but at most about
                    // every 50 ms (a progress bar repaints itself on every new
                    // value it is given).
                    if (scanRepaint_.Report(index, index >= count) != TProgressRepaint::Paint::Now)
                        return;
                    // An archive without entries reports a count of 0, which would turn the bar
                    // into a busy indicator.
                    Progress->setRange(0, std::max(count, 1));
                    Progress->setValue(index);
                    lblCurrent->setText(
                        index < count ? vellplatform::Cp1252ToQString(name) : QString::fromLatin1(kDoneText));
                    // repaint draws immediately, whereas an ordinary update would wait for the
                    // event loop.
                    lblCurrent->repaint();
                    Progress->repaint();
                    // Delivers a click on Cancel to reject, which sets the flag that the scan asks
                    // for right after this callback.
                    QCoreApplication::processEvents();
                },
                [this] { return cancelRequested_; });
        } catch (const EAbort&) {
            // Cancelled: nothing is written, the dialog closes as cancelled.
            DebugLogWrite("Preview index: scan cancelled");
            lblCurrent->clear();
            // Cleared before closing, ahead of ScanEnd, so that a further close request is not
            // taken for a wish to stop the scan. The base class is called directly because the
            // override serves the user's requests.
            scanning_ = false;
            QDialog::reject();
            return;
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            lblCurrent->clear();
            Prompts().MessageDlg("The archive \"" + vellplatform::QStringToCp1252(edtLGP->text())
                    + "\" could not be read.\r\n" + e.what(),
                mtError, mbOK);
            return;
        }
        // Saving has its own handler, so the user learns whether reading or writing failed.
        try {
            savedPath_ = SavePreviewIndex(lines);
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            Prompts().MessageDlg(
                std::string(kPreviewIndexName) + " could not be written.\r\n" + e.what(), mtError, mbOK);
            return;
        }
        DebugLogWrite("Preview index written to " + savedPath_);
        // Reached after a successful save, so IndexLines and SavedPath describe the same scan.
        // built_ must be true before accept, because Execute tests it once the dialog has closed.
        lines_ = lines;
        built_ = true;
        accept();
    });
}
