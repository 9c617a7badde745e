// The file calls that finish a download, against the real file system: a rename never replaces a file,
// also where the system's no-replace rename is refused and the link fallback has to do.
#include "platform/file_commit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <thread>

#if defined(Q_OS_LINUX) && (defined(__x86_64__) || defined(__aarch64__))
#define TORVANE_CAN_REFUSE_RENAMEAT2 1
#include <cerrno>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace {

using Status = file_commit::Result::Status;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

#ifdef TORVANE_CAN_REFUSE_RENAMEAT2
// Runs `work` on a thread of its own for which renameat2 fails with ENOSYS, as on a file system or kernel
// without it. The filter belongs to that thread alone and ends with it. False when it could not be set.
bool withoutRenameat2(const std::function<void()> &work)
{
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    bool installed = false;
    std::thread thread([&] {
        installed = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
        if (installed)
            work();
    });
    thread.join();
    return installed;
}
#endif

} // namespace

class FileCommitTest : public QObject
{
    Q_OBJECT
private slots:
    void renameNeverReplaces_data();
    void renameNeverReplaces();
    void flush();
};

void FileCommitTest::renameNeverReplaces_data()
{
    QTest::addColumn<bool>("fallback");   // renameat2 refused: the link and unlink do it
    QTest::addColumn<bool>("taken");      // a file sits at the new name

    QTest::newRow("free name") << false << false;
    QTest::newRow("name taken") << false << true;
#ifdef TORVANE_CAN_REFUSE_RENAMEAT2
    QTest::newRow("free name, no renameat2") << true << false;
    QTest::newRow("name taken, no renameat2") << true << true;
#endif
}

void FileCommitTest::renameNeverReplaces()
{
    QFETCH(bool, fallback);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("setup.exe.part"));
    const QString to = dir.filePath(QStringLiteral("setup.exe"));
    QVERIFY(writeFile(from, "the download"));
    if (taken)
        QVERIFY(writeFile(to, "someone else's"));

    file_commit::Result result;
    const auto rename = [&] { result = file_commit::renameNoReplace(from, to); };
#ifdef TORVANE_CAN_REFUSE_RENAMEAT2
    if (fallback && !withoutRenameat2(rename))
        QSKIP("seccomp filters are not allowed here, so renameat2 cannot be refused");
#endif
    if (!fallback)
        rename();

    QCOMPARE(result.status, taken ? Status::Exists : Status::Done);
    QCOMPARE(result.error.isEmpty(), !taken);
    QCOMPARE(readFile(to), taken ? QByteArray("someone else's") : QByteArray("the download"));
    // Never two names for one file, and nothing lost.
    QCOMPARE(readFile(from), taken ? QByteArray("the download") : QByteArray("(none)"));
    QCOMPARE(QFile::exists(from), taken);
}

void FileCommitTest::flush()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setup.exe.part"));
    QVERIFY(writeFile(path, "the download"));
    QCOMPARE(file_commit::flushToDisk(path).status, Status::Done);
    const file_commit::Result missing = file_commit::flushToDisk(dir.filePath(QStringLiteral("gone.part")));
    QCOMPARE(missing.status, Status::Failed);
    QVERIFY(!missing.error.isEmpty());
}

QTEST_GUILESS_MAIN(FileCommitTest)
#include "tst_file_commit.moc"
