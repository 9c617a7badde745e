// A decorative job's thread steps back; the thread that draws the window must not step back with it.
#include "platform/thread_priority.h"

#include <QTest>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

int niceOf(long threadId)
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

long currentThreadId()
{
    return syscall(SYS_gettid);
}

} // namespace

class ThreadPriorityTest : public QObject
{
    Q_OBJECT
private slots:
    void lowersOnlyTheCallingThread()
    {
        const int before = niceOf(currentThreadId());
        if (before >= 19)
            QSKIP("the test already runs at the lowest priority, so a lowered thread looks the same");
        int worker = before;
        std::thread([&] {
            lowerCurrentThreadPriority();
            worker = niceOf(currentThreadId());
        }).join();
        QCOMPARE(worker, 19);
        QCOMPARE(niceOf(currentThreadId()), before);
        // Threads started afterwards, like the process itself, keep the old priority.
        int later = -100;
        std::thread([&] { later = niceOf(currentThreadId()); }).join();
        QCOMPARE(later, before);
    }
};

QTEST_GUILESS_MAIN(ThreadPriorityTest)
#include "tst_thread_priority.moc"
