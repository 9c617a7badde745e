// Finding the program's own files from where the executable is: the build tree and a standard prefix.
#include "core/install_layout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class InstallLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
};

void InstallLayoutTest::layouts_data()
{
    QTest::addColumn<QStringList>("files");   // below the root; the executable lives in bin/
    QTest::addColumn<QString>("picture");      // where assets/x.png is found, below the root
    QTest::addColumn<QString>("module");       // where the sound module is loaded from, below the root
    QTest::newRow("build tree") << QStringList{"bin/data/assets/x.png", "bin/libtorvane_sound.so"}
                                << "bin/data/assets/x.png" << "bin/torvane_sound";
    QTest::newRow("installed") << QStringList{"share/torvane/assets/x.png", "lib/torvane/libtorvane_sound.so"}
                               << "share/torvane/assets/x.png" << "lib/torvane/torvane_sound";
    QTest::newRow("both: the build tree wins") << QStringList{"bin/data/assets/x.png", "share/torvane/assets/x.png"}
                                               << "bin/data/assets/x.png" << "bin/torvane_sound";
    QTest::newRow("missing: named beside") << QStringList{} << "bin/data/assets/x.png" << "bin/torvane_sound";
}

void InstallLayoutTest::layouts()
{
    QFETCH(QStringList, files);
    QFETCH(QString, picture);
    QFETCH(QString, module);
    QTemporaryDir root;
    const QDir top(root.path());
    top.mkpath("bin");
    for (const QString &file : files) {
        top.mkpath(QFileInfo(file).path());
        QFile(top.filePath(file)).open(QIODevice::WriteOnly);
    }
    const QString bin = top.filePath("bin");
    QCOMPARE(install_layout::dataFile("assets/x.png", bin), top.filePath(picture));
    QCOMPARE(install_layout::moduleFile("torvane_sound", bin), top.filePath(module));
}

QTEST_GUILESS_MAIN(InstallLayoutTest)
#include "tst_install_layout.moc"
