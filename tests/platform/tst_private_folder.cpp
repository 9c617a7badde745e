// The folder where pasted and captured pictures wait for their upload, on Linux: real folders in a
// folder of the test's own standing for the runtime and the temporary folder, with what another user
// could have put at our name.
#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owned by us, mode 0700, a folder and not a link to one: checked here by the test's own means.
bool isOursAlone(const QString &folder)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
}

int modeOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QString perUserName()
{
    return QStringLiteral("torvane-%1").arg(::geteuid());
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PrivateFolderTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void madeForThisUserOnly_data();
    void madeForThisUserOnly();
    void somethingAtOurNameIsNotUsed_data();
    void somethingAtOurNameIsNotUsed();
    void filesAreWrittenAsNewOnly_data();
    void filesAreWrittenAsNewOnly();

private:
    std::unique_ptr<QTemporaryDir> _root;
    QString _runtime;     // stands for XDG_RUNTIME_DIR, mode 0700 as the session makes it
    QString _temporary;   // stands for /tmp
};

void PrivateFolderTest::init()
{
    _root = std::make_unique<QTemporaryDir>();
    QVERIFY(_root->isValid());
    _runtime = _root->filePath(QStringLiteral("run"));
    _temporary = _root->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(_runtime) && QDir().mkdir(_temporary));
    QVERIFY(QFile::setPermissions(_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void PrivateFolderTest::madeForThisUserOnly_data()
{
    QTest::addColumn<QString>("runtime");    // "run", "" or a folder that is not there
    QTest::addColumn<QString>("expected");   // relative to the test's root
    QTest::newRow("runtime folder") << "run" << "run/torvane";
    QTest::newRow("no runtime folder") << "" << "tmp/" + perUserName();
    QTest::newRow("runtime folder gone") << "gone" << "tmp/" + perUserName();
}

void PrivateFolderTest::madeForThisUserOnly()
{
    QFETCH(QString, runtime);
    QFETCH(QString, expected);
    const PrivateTemporaryFolder::Places places{runtime.isEmpty() ? QString() : _root->filePath(runtime), _temporary};
    const QString path = _root->filePath(expected);
    {
        const PrivateTemporaryFolder folder(places);
        QCOMPARE(folder.path(), path);
        QVERIFY(isOursAlone(path));
        QVERIFY(PrivateTemporaryFolder::isPrivate(path));
    }
    // It stays for the next start, which takes it again.
    QVERIFY(QFileInfo(path).isDir());
    const PrivateTemporaryFolder again(places);
    QCOMPARE(again.path(), path);
}

void PrivateFolderTest::somethingAtOurNameIsNotUsed_data()
{
    QTest::addColumn<QString>("planted");   // what is at our name before we come
    QTest::addColumn<bool>("inRuntime");    // at "torvane" in the runtime folder, else at the per-user name
    for (const bool inRuntime : {false, true}) {
        const char *where = inRuntime ? "runtime: " : "temporary: ";
        QTest::newRow(qPrintable(where + QStringLiteral("link to a folder"))) << "link" << inRuntime;
        QTest::newRow(qPrintable(where + QStringLiteral("folder open to all"))) << "open folder" << inRuntime;
        QTest::newRow(qPrintable(where + QStringLiteral("file"))) << "file" << inRuntime;
    }
}

// Another user may have made our name first, in the shared temporary folder: a link to a folder he can
// read, a folder he may enter. Neither is used nor changed.
void PrivateFolderTest::somethingAtOurNameIsNotUsed()
{
    QFETCH(QString, planted);
    QFETCH(bool, inRuntime);
    const QString name = inRuntime ? QDir(_runtime).filePath(QStringLiteral("torvane"))
                                   : QDir(_temporary).filePath(perUserName());
    const QString elsewhere = _root->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (planted == "link") {
        QVERIFY(QFile::link(elsewhere, name));
    } else if (planted == "open folder") {
        QVERIFY(QDir().mkdir(name));
        QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                | QFileDevice::ExeOther));
    } else {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QFileInfo before(name);

    QString used;
    {
        const PrivateTemporaryFolder folder({inRuntime ? _runtime : QString(), _temporary});
        used = folder.path();
        QVERIFY(!used.isEmpty());
        QVERIFY(used != name);
        QVERIFY(isOursAlone(used));
        if (inRuntime) {
            QCOMPARE(used, QDir(_temporary).filePath(perUserName()));
        } else {
            // A fresh folder of a name no one could foresee, gone with the object.
            QCOMPARE(QFileInfo(used).absolutePath(), _temporary);
        }
    }
    if (!inRuntime)
        QVERIFY(!QFileInfo::exists(used));
    const QFileInfo after(name);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.permissions(), before.permissions());
    QVERIFY(QDir(elsewhere).isEmpty());
}

void PrivateFolderTest::filesAreWrittenAsNewOnly_data()
{
    QTest::addColumn<QString>("planted");   // at the name before we write
    QTest::newRow("nothing") << "";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file elsewhere") << "link";
}

void PrivateFolderTest::filesAreWrittenAsNewOnly()
{
    QFETCH(QString, planted);
    const QString name = QStringLiteral("cs_paste_1.png");
    const QString path = QDir(_temporary).filePath(name);
    const QString target = _root->filePath(QStringLiteral("target.png"));
    const QByteArray theirs("not ours");
    if (!planted.isEmpty()) {
        QFile file(planted == "link" ? target : path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }
    if (planted == "link")
        QVERIFY(QFile::link(target, path));

    const Fallible<QString> written = writeNewFile(_temporary, name, QByteArrayLiteral("picture"));
    QCOMPARE(written.ok(), planted.isEmpty());
    if (planted.isEmpty()) {
        QCOMPARE(written.value(), path);
        QCOMPARE(contents(path), QByteArrayLiteral("picture"));
        QCOMPARE(modeOf(path), 0600);
    } else {
        QVERIFY(!written.error().isEmpty());
        QCOMPARE(contents(planted == "link" ? target : path), theirs);
        QCOMPARE(QFileInfo(path).isSymLink(), planted == "link");
    }
}

QTEST_GUILESS_MAIN(PrivateFolderTest)
#include "tst_private_folder.moc"
