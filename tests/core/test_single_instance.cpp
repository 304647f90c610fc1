// One running instance per user and catalogue: who is first, the hand-over of
// a later start's files, a first that does not answer, and locks left behind.
#include "core/single_instance.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A key no other test run uses.
QString fresh_key()
{
    // The user is fixed and the path carries a random UUID, so every call gives a new key and
    // tests do not contend for each other's lock or socket.
    return SingleInstance::key_for(QStringLiteral("tester"),
                                   QStringLiteral("/tmp/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Runs a later start's hand-over on a thread of its own, so that this thread
// (the first instance) can answer.
SingleInstance::HandOver hand_over_from_thread(const QString& key, const QStringList& paths, int timeout_ms)
{
    // Written by the thread and read here only after join(), so it needs no atomic of its own.
    SingleInstance::HandOver result = SingleInstance::HandOver::NoAnswer;
    std::atomic<bool> done = false;
    // The lambda holds references to this function's locals, so the thread must end before the
    // function returns. The second instance is built inside it and so belongs to the thread that
    // uses it.
    std::thread later([&] {
        SingleInstance second(key);
        result = second.hand_over(paths, timeout_ms);
        // Set after result, as it ends the wait below.
        done = true;
    });
    // The hand-over ends by its own time-out at the latest.
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return done.load(); }, timeout_ms + 5000);
    // Needed even when the wait gave up: it orders the write of result before the read below, and
    // destroying a std::thread that is still joinable ends the program.
    later.join();
    return result;
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once per row when one
// of the same name with _data exists. Each test takes its own key, so none depends on what another
// left behind.
class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void key_depends_on_user_and_catalogue_data();
    void key_depends_on_user_and_catalogue();
    void only_one_claims();
    void later_start_hands_its_files_over_data();
    void later_start_hands_its_files_over();
    void first_that_does_not_answer_is_reported();
    void first_that_ended_leaves_the_lock_to_the_later_start();
    void lock_of_a_process_that_is_gone_is_taken_over();
};

void TestSingleInstance::key_depends_on_user_and_catalogue_data()
{
    QTest::addColumn<QString>("user_a");
    QTest::addColumn<QString>("path_a");
    QTest::addColumn<QString>("user_b");
    QTest::addColumn<QString>("path_b");
    QTest::addColumn<bool>("same");

    QTest::newRow("same user and catalogue") << "ann" << "/home/ann/.quillfern_core/quillfern.db" << "ann"
                                             << "/home/ann/.quillfern_core/quillfern.db" << true;
    // "." drops out and "x/.." cancels itself, so the path must be normalised before it goes into
    // the key.
    QTest::newRow("the same place written otherwise") << "ann" << "/home/ann/.quillfern_core/quillfern.db" << "ann"
                                                      << "/home/ann/./x/../.quillfern_core/quillfern.db" << true;
    // Only the user differs here, so the path alone cannot make the key.
    QTest::newRow("another user") << "ann" << "/srv/shared/quillfern.db" << "bob" << "/srv/shared/quillfern.db"
                                  << false;
    QTest::newRow("another home (a test's)") << "ann" << "/home/ann/.quillfern_core/quillfern.db" << "ann"
                                             << "/tmp/t1/.quillfern_core/quillfern.db" << false;
}

void TestSingleInstance::key_depends_on_user_and_catalogue()
{
    QFETCH(QString, user_a);
    QFETCH(QString, path_a);
    QFETCH(QString, user_b);
    QFETCH(QString, path_b);
    QFETCH(bool, same);
    const QString a = SingleInstance::key_for(user_a, path_a);
    // Compares whether the keys are equal with what the row expects, so the one check serves equal
    // and different keys.
    QCOMPARE(a == SingleInstance::key_for(user_b, path_b), same);
    // Usable as a socket and file name anywhere.
    QVERIFY(a.size() < 64);
    QVERIFY(!a.contains(QLatin1Char('/')) && !a.contains(QLatin1Char('\\')));
}

// Both objects live in one process, so ownership has to be told apart by object and not by
// process.
void TestSingleInstance::only_one_claims()
{
    const QString key = fresh_key();
    SingleInstance first(key);
    SingleInstance second(key);
    QVERIFY(first.claim());
    QVERIFY(first.is_first());
    QVERIFY(first.claim()); // claiming again changes nothing
    QVERIFY(!second.claim());
    QVERIFY(!second.is_first());
    QVERIFY(SingleInstance(fresh_key()).claim()); // another catalogue is free
}

void TestSingleInstance::later_start_hands_its_files_over_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("no files") << QStringList();
    // The second path holds a space and characters outside ASCII, which must survive the transfer.
    QTest::newRow("two files") << QStringList{"/home/ann/a.pdf", "/home/ann/写真 1.png"};
    // More than one read's worth arrives whole.
    QStringList many;
    // Both %1 take the same number, as in "folder 7/scan_7.pdf". Together the 2000 paths come to
    // about 82 000 characters.
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("/data/scans/2024/folder %1/scan_%1.pdf").arg(i);
    QTest::newRow("many files") << many;
}

void TestSingleInstance::later_start_hands_its_files_over()
{
    QFETCH(QStringList, paths);
    const QString key = fresh_key();
    SingleInstance first(key);
    QVERIFY(first.claim());
    // Connected before the hand-over starts, or the signal could pass unseen.
    QSignalSpy activations(&first, &SingleInstance::activation_requested);

    QCOMPARE(hand_over_from_thread(key, paths, 10000), SingleInstance::HandOver::Delivered);
    // The later start may have its answer before the signal is seen here, so this keeps the event
    // loop running until it comes. One hand-over gives one signal, with an empty list too.
    QTRY_COMPARE(activations.size(), 1);
    QCOMPARE(activations[0][0].toStringList(), paths);
}

void TestSingleInstance::first_that_does_not_answer_is_reported()
{
    // The first holds the lock and listens, but its thread is busy here.
    const QString key = fresh_key();
    SingleInstance first(key);
    QVERIFY(first.claim());
    SingleInstance second(key);
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(second.hand_over({QStringLiteral("/a.pdf")}, 1500), SingleInstance::HandOver::NoAnswer);
    // The lower bound shows that the time-out was really waited for, with 100 ms allowed for
    // timers; the upper one leaves room for a slow machine.
    QVERIFY(waited.elapsed() >= 1400);
    QVERIFY(waited.elapsed() < 10000);
    QVERIFY(!second.is_first());
}

// The later start has already failed to claim once. When the holder is destroyed, its hand-over
// finds no one to deliver to and takes the lock itself.
void TestSingleInstance::first_that_ended_leaves_the_lock_to_the_later_start()
{
    const QString key = fresh_key();
    auto first = std::make_unique<SingleInstance>(key);
    QVERIFY(first->claim());
    SingleInstance second(key);
    QVERIFY(!second.claim());
    first.reset();
    QCOMPARE(second.hand_over({QStringLiteral("/a.pdf")}, 3000), SingleInstance::HandOver::BecameFirst);
    QVERIFY(second.is_first());
}

void TestSingleInstance::lock_of_a_process_that_is_gone_is_taken_over()
{
    // A crashed first: its lock names a process that has ended, and its
    // socket file is still there.
    const QString key = fresh_key();
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForStarted());
    // Read before waitForFinished(), because QProcess reports 0 once the program has ended.
    const qint64 dead_pid = gone.processId();
    QVERIFY(gone.waitForFinished());
    SingleInstance later(key);
    {
        // The block closes the file, so its text is written out before claim() reads it.
        QFile lock(later.lock_path());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(dead_pid) + "\nquillfern\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    // QLocalServer puts the socket of a bare name in the temporary directory on Unix; a plain file
    // there blocks the name in the same way.
    const QString socket_file = QDir(QDir::tempPath()).filePath(key);
    {
        QFile leftover(socket_file);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }

    QVERIFY(later.claim());
    QSignalSpy activations(&later, &SingleInstance::activation_requested);
    // Goes beyond claim(): a delivery shows that the new first also listens, despite the leftover
    // file.
    QCOMPARE(hand_over_from_thread(key, {QStringLiteral("/b.pdf")}, 10000), SingleInstance::HandOver::Delivered);
    QTRY_COMPARE(activations.size(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
