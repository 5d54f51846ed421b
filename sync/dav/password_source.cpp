#include "password_source.h"

#include "input_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

constexpr int CommandTimeoutMs = 120 * 1000; // a keyring may ask the user to unlock it

// The words of a command as a POSIX shell quotes them: '...' takes everything as written, "..."
// everything but a backslash before " \ $ or `, and a backslash outside quotes takes the next
// character. Nothing is expanded: no variables, no globbing, no pipes or second commands. None
// when a quote is left open.
std::optional<QStringList> words(const QString &command)
{
    QStringList out;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (c == u'\'') {
            const qsizetype end = command.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += command.sliced(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == u'"') {
            inWord = true;
            for (++i;; ++i) {
                if (i >= command.size())
                    return std::nullopt;
                const QChar d = command[i];
                if (d == u'"')
                    break;
                if (d == u'\\' && i + 1 < command.size()
                    && QStringView(u"\"\\$`").contains(command[i + 1]))
                    word += command[++i];
                else
                    word += d;
            }
        } else if (c == u'\\') {
            if (i + 1 < command.size())
                word += command[++i];
            inWord = true;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                out.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        out.append(word);
    return out;
}

// The password in what a password command printed: its first line, without the line break (LF or
// CR LF) that ends it, and the whole output when it has none, as `secret-tool lookup` prints when
// its output is no terminal. Lines after the first are left out (`pass` keeps notes there); any CR
// but the one before that LF is part of the password.
QByteArray firstLine(const QByteArray &out)
{
    const qsizetype end = out.indexOf('\n');
    if (end < 0)
        return out;
    return out.left(end > 0 && out[end - 1] == '\r' ? end - 1 : end);
}

PasswordSource fromCommand(const QString &user, const QString &command)
{
    PasswordSource source;
    source.user = user;
    std::optional<QStringList> split = words(command);
    if (!split || split->isEmpty()) {
        source.failure = split ? QStringLiteral("--password-command is empty")
                               : QStringLiteral("--password-command leaves a quote open");
        return source;
    }
    QStringList &args = *split;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    const QString program = args.takeFirst();
    process.start(program, args);
    if (!process.waitForStarted()) {
        source.failure = QStringLiteral("the password command cannot be started: %1").arg(program);
        return source;
    }
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        source.failure = QStringLiteral("the password command did not finish");
        return source;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        source.failure = QStringLiteral("the password command failed (exit status %1)")
                             .arg(process.exitCode());
        return source;
    }
    const QByteArray password = firstLine(process.readAllStandardOutput());
    if (password.isEmpty()) {
        source.failure = QStringLiteral("the password command printed no password");
        return source;
    }
    source.password = QString::fromUtf8(password);
    return source;
}

// The netrc tokens: words separated by white space; a password may be quoted.
QStringList tokens(const QByteArray &text)
{
    QStringList words;
    QByteArray word;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size())
                word += text[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.append(QString::fromUtf8(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(QString::fromUtf8(word));
    return words;
}

PasswordSource fromNetrc(FileSystem &files, const QString &host, const QString &user)
{
    PasswordSource source;
    source.user = user;
    InputFile file(files, QFile::encodeName(QDir::homePath() + QStringLiteral("/.netrc")));
    QByteArray text;
    for (QByteArrayView piece = file.read(); !piece.isEmpty(); piece = file.read())
        text += piece;
    if (!file.error().isEmpty())
        return source;
    const QStringList words = tokens(text);
    // Entries: "machine NAME" or "default", then login/password/account pairs; macdef bodies are
    // not looked at (they end at an empty line, which the tokens no longer show: rare enough).
    bool inEntry = false, matched = false;
    QString login, password;
    const auto take = [&]() {
        if (matched && !password.isEmpty() && (user.isEmpty() || login.isEmpty() || login == user)
            && source.password.isEmpty()) {
            source.password = password;
            if (source.user.isEmpty())
                source.user = login;
        }
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word == u"machine" || word == u"default") {
            take();
            inEntry = true;
            matched = word == u"default"
                || (i + 1 < words.size() && words[i + 1].compare(host, Qt::CaseInsensitive) == 0);
            if (word == u"machine")
                ++i;
            login.clear();
            password.clear();
        } else if (inEntry && word == u"login" && i + 1 < words.size()) {
            login = words[++i];
        } else if (inEntry && word == u"password" && i + 1 < words.size()) {
            password = words[++i];
        } else if (inEntry && word == u"account" && i + 1 < words.size()) {
            ++i;
        }
    }
    take();
    return source;
}

} // namespace

PasswordSource findPassword(
    FileSystem &files, const QString &host, const QString &user, const QString &command)
{
    if (!command.isEmpty())
        return fromCommand(user, command);
    if (qEnvironmentVariableIsSet("TOVRIN_DAV_PASSWORD")) {
        PasswordSource source;
        source.user = user;
        source.password = qEnvironmentVariable("TOVRIN_DAV_PASSWORD");
        return source;
    }
    PasswordSource source = fromNetrc(files, host, user);
    if (source.password.isEmpty())
        source.failure = QStringLiteral(
            "no password for %1 at %2: give --password-command, set TOVRIN_DAV_PASSWORD or add "
            "the host to ~/.netrc")
                             .arg(user.isEmpty() ? QStringLiteral("the user") : user, host);
    return source;
}
