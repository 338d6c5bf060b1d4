// The about window: the program's version, the newest editing-function
// version among the loaded libraries, and links to the maker's mail and web
// page. Shown modally by the main window's "&About".
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

class TfrmAboutZarni : public QDialog {
    Q_OBJECT

public:
    // FormCreate: the version line.
    explicit TfrmAboutZarni(QWidget* parent = nullptr);
    ~TfrmAboutZarni() override;

    // The addresses the two link labels open.
    static const char* const MakerMail;
    static const char* const MakerWebPage;

    QLabel* Image1 = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelMax = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label12 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Texts of the labels (Windows-1252).
    static std::string LabelText(const QLabel* label);

public slots:
    void FormCreate();
    // FormShow: the highest editing-function version seen.
    void FormShow();
    void Label11Click();
    void Label12Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The one about window (null before it is created and after it is destroyed).
extern TfrmAboutZarni* frmAboutZarni;
