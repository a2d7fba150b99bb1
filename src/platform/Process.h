// Running another program from an argument vector: never through a command interpreter, so no
// argument, whatever it holds, can change what runs.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace lumivera::platform {

struct ProcessCommand {
    QString program; // the program's full path
    QStringList arguments;
    QString workingFolder; // empty: this program's own
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

struct ProcessResult {
    bool started = false;
    bool stopped = false;   // ended by stop() or by a crash, so without an exit code of its own
    bool timedOut = false;  // stopped because it outlasted its time limit
    int exitCode = -1;      // -1 unless the program started and ended by itself
    QByteArray output;      // standard output
    QByteArray errorOutput; // standard error
    QString startError;     // why it could not start

    bool succeeded() const { return started && !stopped && exitCode == 0; }
};

// One run of a program. Its standard input is empty, so a program that asks a question gets no answer
// instead of waiting for one.
class Process : public QObject {
    Q_OBJECT
public:
    explicit Process(ProcessCommand command, QObject *parent = nullptr);
    // A program still running is stopped first: no run outlives its owner.
    ~Process() override;

    // False when the program cannot start; result().startError then says why.
    bool start();
    // Ends the program at once; finished() follows.
    void stop();
    bool running() const;
    // Blocks the calling thread, without a time limit, until the program has ended.
    void waitForFinished();
    // Blocks the calling thread until the program has ended or `limit` has passed.
    void waitFor(std::chrono::milliseconds limit);
    const ProcessResult &result() const { return result_; }

Q_SIGNALS:
    // Each complete line of standard error, as it arrives, without its line break.
    void errorLine(const QString &line);
    void finished();

private:
    void readErrorOutput();
    void end(int exitCode, QProcess::ExitStatus status);

    ProcessCommand command_;
    QProcess process_;
    ProcessResult result_;
    qsizetype lineStart_ = 0; // where the next unreported line of standard error begins
    bool stopRequested_ = false;
};

// Runs the command and waits for it without a time limit.
ProcessResult runAndWait(const ProcessCommand &command);
// Runs the command and waits for it at most `limit`, or until `cancelled` (asked every 100 ms) returns
// true: a program still running then is stopped. For a worker thread, while the GUI thread waits
// through its one waiting point.
ProcessResult runAndWait(const ProcessCommand &command, std::chrono::milliseconds limit,
                         const std::function<bool()> &cancelled);

} // namespace lumivera::platform
