/*
 * Runs an outside tool as a coroutine. output sets up a QProcess with the C locale and no input,
 * collects both pipes as data arrives, and waits for the start and then the finish within the time
 * limit. It then turns the exit into either the captured text or a thrown error. run awaits output
 * and drops the text, so both share every limit and failure rule.
 */
#include "update/UpdateToolRunner.h"

#include "net/AppError.h"
#include "update/UpdateInstallError.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace quayline {

QCoro::Task<> UpdateToolRunner::run(QString program, QStringList arguments, Limits limits)
{
    co_await output(std::move(program), std::move(arguments), limits);
}

QCoro::Task<QString> UpdateToolRunner::output(QString program, QStringList arguments, Limits limits)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Listings and messages in a fixed form, whatever the user's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Both pipes are read as data arrives, so a tool that writes a lot never blocks; one that writes
    // more than the limit is stopped.
    QByteArray standardOutput;
    QByteArray standardError;
    bool tooMuch = false;
    // drain runs on each readyRead of either pipe and once more after exit. The limit applies to
    // both buffers together: 40 KiB of output plus 30 KiB of errors passes the 64 KiB default and
    // kills the tool. tooMuch makes sure kill is sent only once.
    const auto drain = [&process, &standardOutput, &standardError, &tooMuch, limits] {
        standardOutput += process.readAllStandardOutput();
        standardError += process.readAllStandardError();
        if (!tooMuch && standardOutput.size() + standardError.size() > limits.maximumOutputBytes) {
            tooMuch = true;
            process.kill();
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, drain);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, drain);
    const QString commandLine = QStringList(QStringList{program} + arguments).join(u' ');

    process.start(QIODevice::ReadOnly);
    // The same millisecond budget is used for starting and again for finishing, so a tool may take
    // up to twice the timeout in all.
    const int timeout = static_cast<int>(limits.timeout.count());
    if (!co_await qCoro(process).waitForStarted(timeout))
        throw AppError(u"Cannot start %1: %2"_s.arg(program, process.errorString()));
    if (!co_await qCoro(process).waitForFinished(timeout)) {
        process.kill();
        // A short blocking wait lets the killed process end before the QProcess in this frame is
        // destroyed.
        process.waitForFinished(1000);
        throw UpdateInstallError::commandFailed(
            commandLine, -1, u"stopped after %1 seconds"_s.arg(limits.timeout.count() / 1000.0));
    }
    // Picks up what was still in the pipes at exit, which the readyRead signals may not have
    // delivered; it also sets tooMuch if this last read crosses the limit.
    drain();
    if (tooMuch)
        throw UpdateInstallError::commandFailed(
            commandLine, -1, u"stopped after more than %1 bytes of output"_s.arg(limits.maximumOutputBytes));

    // The joined bytes are decoded in one pass. Any invalid UTF-8 sets hasError, and then the
    // whole capture becomes empty, even for the error message.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString captured = decoder.decode(standardOutput + standardError);
    if (decoder.hasError())
        captured.clear();
    // A crash counts as status -1, so it throws even when exitCode would read 0.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (status != 0)
        throw UpdateInstallError::commandFailed(commandLine, status, captured);
    co_return captured;
}

} // namespace quayline
