// fuzz-link: velleditor vellconsolecmds
// Fuzz target for the component text form reader (VCLApplyEdit's reading of
// a snapshot): the input, split into lines, is read into a fresh offscreen
// test form with owned components of each kind the text form carries (plain
// values of every kind, a font, a list's columns, a status bar's panels, an
// unnamed component, a dialog, a read-only memo).
//
// Checked: a text that does not read (EReadError) changes nothing (the form's
// own text form is the same before and after); a text that reads leaves a
// form whose text form reads back into it and is then written the same again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "base/baseutil.h"
#include "console/ConVCL.h"
#include "editor/Collections.h"
#include "editor/FormRegistry.h"
#include "fuzz/FuzzSupport.h"
#include "vellamor/VellamorApi.h"

// A component with one property of each kind the text form writes.
class TFuzzThing : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(bool Active MEMBER active)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(TMode Mode MEMBER mode)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QChar Letter MEMBER letter)
    Q_PROPERTY(QObject* Link MEMBER link)

public:
    enum TMode { mdOff, mdOn, mdAuto };
    Q_ENUM(TMode)
    enum TOption { opOne = 1, opTwo = 2, opFour = 4 };
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    int count = 42;
    bool active = false;
    double ratio = 0.1;
    QString caption = QStringLiteral("Hello");
    TMode mode = mdAuto;
    TOptions options = TOptions(opOne | opFour);
    QChar letter = QLatin1Char('Z');
    QObject* link = nullptr;

    TOptions Options() const { return options; }
    void SetOptions(TOptions value) { options = value; }
};

namespace {

constexpr size_t kMaxInput = 4096;

// The offscreen application, and the utility functions (the value texts use
// the tokenizer) bound from a program folder holding only the utility
// library, as the console library binds them beside the editor.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "vcl_text_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        fuzzsupport::UseProgramFolderWithOnlyTheUtilityLibrary();
        BindBaseFunctions();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The test form, registered with its owned components like the program's.
struct FuzzForm {
    std::unique_ptr<QWidget> form;

    FuzzForm() : form(std::make_unique<QWidget>())
    {
        form->setObjectName(QStringLiteral("frmFuzz"));
        auto* label = new QLabel(QStringLiteral("Hello"), form.get());
        label->setObjectName(QStringLiteral("lblCaption"));
        auto* check = new QCheckBox(form.get());
        check->setObjectName(QStringLiteral("chkOption"));
        auto* edit = new QLineEdit(form.get());
        edit->setObjectName(QStringLiteral("edtName"));
        edit->setFont(QFont(QStringLiteral("Courier"), 12));
        auto* list = new TListView(form.get());
        list->setObjectName(QStringLiteral("lstPairs"));
        list->setHeaderLabels({QStringLiteral("Search for"), QStringLiteral("Replace by")});
        auto* bar = new TStatusBar(form.get());
        bar->setObjectName(QStringLiteral("sbrStatus"));
        bar->AddPanel(new QLabel(QStringLiteral("Ready"), bar));
        bar->AddPanel(new QLabel(bar));
        auto* unnamed = new QLabel(QStringLiteral("unnamed"), form.get());
        // A class that declares a property again ("modal") over its base's.
        auto* dialog = new QDialog(form.get());
        dialog->setObjectName(QStringLiteral("dlgAsk"));
        // A setter that does more than store its value: a read-only
        // editor's new text turns its undo off.
        auto* memo = new QPlainTextEdit(form.get());
        memo->setObjectName(QStringLiteral("mmoLog"));
        memo->setReadOnly(true);
        auto* thing = new TFuzzThing();
        thing->setParent(form.get());
        thing->setObjectName(QStringLiteral("thing"));
        FormRegistry& screen = Screen();
        screen.RegisterForm(form.get());
        for (QObject* c :
            std::initializer_list<QObject*> { label, check, edit, list, bar, unnamed, dialog, memo, thing })
            screen.RegisterComponent(form.get(), c);
    }
};

std::string TextOf(QObject* root)
{
    TStringList lines;
    WriteComponentText(root, &Screen(), lines);
    return lines.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    App();
    FuzzForm f;
    QObject* root = f.form.get();
    TStringList lines;
    lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
    const std::string before = TextOf(root);
    try {
        ReadComponentText(root, lines, &Screen());
    } catch (const EReadError&) {
        FUZZ_CHECK(TextOf(root) == before, "a text that does not read changed the form");
        return 0;
    }
    // What the form now holds reads back into it unchanged.
    TStringList after;
    WriteComponentText(root, &Screen(), after);
    try {
        ReadComponentText(root, after, &Screen());
    } catch (const EReadError& e) {
        FUZZ_CHECK(false, std::string("the form's own text form does not read: ") + e.Message());
    }
    FUZZ_CHECK(TextOf(root) == after.Text(), "reading the form's own text form changed it");
    return 0;
}

#include "vcl_text_fuzz.moc"
