#pragma once

#include <QString>
#include <exception>

// The one exception type of the program. Its message is the text the user sees in the error
// report, exactly as the operation that failed phrased it.
class TovrinError : public std::exception
{
public:
    explicit TovrinError(const QString &message)
        : m_message(message)
        , m_bytes(message.toUtf8())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_bytes.constData(); }

    static TovrinError cannotCreate(const QString &path)
    {
        return TovrinError(QStringLiteral("Cannot create file %1").arg(path));
    }
    static TovrinError cannotOpen(const QString &path)
    {
        return TovrinError(QStringLiteral("Cannot open file %1").arg(path));
    }
    static TovrinError cannotDelete(const QString &path)
    {
        return TovrinError(QStringLiteral("Cannot delete file %1").arg(path));
    }
    static TovrinError streamWrite() { return TovrinError(QStringLiteral("Stream write error")); }
    static TovrinError indexOutOfBounds(qsizetype index)
    {
        return TovrinError(QStringLiteral("List index out of bounds (%1)").arg(index));
    }

private:
    QString m_message;
    QByteArray m_bytes;
};
