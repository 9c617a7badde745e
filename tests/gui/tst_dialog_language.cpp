#include "gui/app_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// Chinese characters and no Latin letters, leaving out a mnemonic such as "(&C)".
bool isChinese(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    bool han = false;
    for (const QChar c : std::as_const(text)) {
        if (c.isLetter() && c.unicode() < 0x80)
            return false;
        han = han || c.script() == QChar::Script_Han;
    }
    return han;
}

} // namespace

// The standard dialogs are Qt's own; their texts come from Qt's translations, installed at start-up.
class DialogLanguageTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void folderPickerInChinese();
};

void DialogLanguageTest::initTestCase()
{
    const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm";
    QVERIFY2(QFile::exists(file), qPrintable(file + " is missing: scripts/setup installs qt6-translations-l10n"));
    setUpApplication(*qApp);
}

void DialogLanguageTest::folderPickerInChinese()
{
    // Set up as QFileDialog::getExistingDirectory sets up its dialog when the platform has none of its own.
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QVERIFY2(isChinese(dialog.windowTitle()), qPrintable(dialog.windowTitle()));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QVERIFY(buttons->button(QDialogButtonBox::Cancel));
    QStringList texts;
    for (QAbstractButton *button : buttons->buttons())
        texts << button->text();
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    for (const QString &text : std::as_const(texts))
        QVERIFY2(isChinese(text), qPrintable(text));
}

QTEST_MAIN(DialogLanguageTest)
#include "tst_dialog_language.moc"
