#include "recording.h"

#include <QFile>

namespace {

// The answer headers the client reads: the rest (dates, lengths) would only make recordings of
// the same exchange differ.
const QByteArrayList KeptHeaders = { "ETag", "Location" };

QByteArray escaped(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || (byte < 0x20 && c != '\t') || byte == 0x7F)
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

QByteArray unescaped(const QByteArray &text) { return QByteArray::fromPercentEncoding(text); }

void writeBody(QByteArray &out, const char *prefix, const QByteArray &body)
{
    if (body.isEmpty())
        return;
    const QByteArrayList lines = body.split('\n');
    const auto line = [&](char kind, const QByteArray &text) {
        out += QByteArray(prefix) + kind + (text.isEmpty() ? QByteArray() : ' ' + escaped(text))
            + '\n';
    };
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        line('|', lines[i]);
    if (!lines.back().isEmpty())
        line('+', lines.back());
}

void writeHeaders(QByteArray &out, const char *prefix, const DavHeaders &headers)
{
    for (const auto &[name, value] : headers)
        out += QByteArray(prefix) + ' ' + name + ": " + escaped(value) + '\n';
}

QByteArray shown(const Recording::Exchange &exchange)
{
    QByteArray text = (exchange.side == Recording::Side::Sync ? "sync " : "test ")
        + exchange.request.method + ' ' + exchange.request.url.toEncoded() + '\n';
    writeHeaders(text, ">", exchange.request.headers);
    writeBody(text, ">", exchange.request.body);
    return text;
}

} // namespace

void Recording::name(const QString &placeholder, const QString &origin)
{
    m_origins.insert(placeholder, origin);
}

QByteArray Recording::named(const QByteArray &text) const
{
    // The longest first: one port may begin another.
    QList<std::pair<QString, QString>> origins;
    for (auto at = m_origins.cbegin(); at != m_origins.cend(); ++at)
        origins.append({ at.value(), at.key() });
    std::sort(origins.begin(), origins.end(),
        [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    QByteArray out = text;
    for (const auto &[origin, placeholder] : origins)
        out.replace(origin.toUtf8(), placeholder.toUtf8());
    return out;
}

QByteArray Recording::unnamed(const QByteArray &text) const
{
    QByteArray out = text;
    for (auto at = m_origins.cbegin(); at != m_origins.cend(); ++at)
        out.replace(at.key().toUtf8(), at.value().toUtf8());
    return out;
}

void Recording::append(Side side, const DavRequest &request, const DavReply &reply)
{
    DavReply kept = reply;
    kept.headers.clear();
    for (const auto &[name, value] : reply.headers) {
        for (const QByteArray &keep : KeptHeaders) {
            if (name.compare(keep, Qt::CaseInsensitive) == 0)
                kept.headers.append({ name, value });
        }
    }
    m_exchanges.append({ side, request, kept });
}

bool Recording::write(const QString &path) const
{
    QByteArray text;
    for (const Exchange &exchange : m_exchanges) {
        text += shown(exchange);
        const DavReply &reply = exchange.reply;
        const QByteArray why = escaped((reply.status == 0 ? reply.failure : reply.reason).toUtf8());
        text += "= " + QByteArray::number(reply.status) + (why.isEmpty() ? "" : " " + why) + '\n';
        writeHeaders(text, "<", reply.headers);
        writeBody(text, "<", reply.body);
        text += '\n';
    }
    const QByteArray bytes = named(text);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool Recording::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_exchanges.clear();
    Exchange *at = nullptr;
    bool answered = false;
    for (const QByteArray &line : unnamed(file.readAll()).split('\n')) {
        if (line.startsWith("sync ") || line.startsWith("test ")) {
            m_exchanges.append(Exchange());
            at = &m_exchanges.back();
            answered = false;
            at->side = line.startsWith("sync ") ? Side::Sync : Side::Test;
            const QByteArrayList words = line.split(' ');
            at->request.method = words.value(1);
            at->request.url = QUrl::fromEncoded(words.value(2));
            continue;
        }
        if (!at || line.size() < 2)
            continue;
        QByteArray &body = answered ? at->reply.body : at->request.body;
        DavHeaders &headers = answered ? at->reply.headers : at->request.headers;
        const QByteArray rest = line.mid(line[1] == ' ' ? 2 : 3);
        if (line.startsWith("= ")) {
            answered = true;
            const qsizetype space = rest.indexOf(' ');
            at->reply.status = (space < 0 ? rest : rest.left(space)).toInt();
            const QString text
                = space < 0 ? QString() : QString::fromUtf8(unescaped(rest.mid(space + 1)));
            (at->reply.status == 0 ? at->reply.failure : at->reply.reason) = text;
        } else if (line[1] == '|') {
            body += unescaped(rest) + '\n';
        } else if (line[1] == '+') {
            body += unescaped(rest);
        } else if (line[1] == ' ') {
            const qsizetype colon = rest.indexOf(": ");
            headers.append({ rest.left(colon), unescaped(rest.mid(colon + 2)) });
        }
    }
    m_next = 0;
    return true;
}

DavReply Recording::answer(Side side, const DavRequest &request)
{
    m_replayed.append(request);
    const Exchange asked { side, request, DavReply() };
    if (m_problems.isEmpty()) {
        if (m_next >= m_exchanges.size())
            m_problems.append(QStringLiteral("asked after the last exchange recorded:\n")
                + QString::fromUtf8(named(shown(asked))));
        else if (shown(m_exchanges[m_next]) != shown(asked))
            m_problems.append(QStringLiteral("exchange %1 differs; recorded:\n%2asked:\n%3")
                                  .arg(m_next + 1)
                                  .arg(QString::fromUtf8(named(shown(m_exchanges[m_next]))),
                                      QString::fromUtf8(named(shown(asked)))));
    }
    if (!m_problems.isEmpty()) {
        DavReply none;
        none.failure = QStringLiteral("the replay has no answer to this request");
        return none;
    }
    return m_exchanges[m_next++].reply;
}

QStringList Recording::problems() const
{
    QStringList all = m_problems;
    if (m_problems.isEmpty() && m_next < m_exchanges.size())
        all.append(QStringLiteral("exchange %1 of %2 was never asked for:\n%3")
                       .arg(m_next + 1)
                       .arg(m_exchanges.size())
                       .arg(QString::fromUtf8(named(shown(m_exchanges[m_next])))));
    return all;
}

namespace {

class Answered : public DavTransport::Pending
{
public:
    explicit Answered(const DavReply &reply)
        : m_reply(reply)
    {
    }
    DavReply finish() override { return m_reply; }

private:
    DavReply m_reply;
};

class Recorded : public DavTransport::Pending
{
public:
    Recorded(std::unique_ptr<Pending> inner, const DavRequest &request, Recording &recording)
        : m_inner(std::move(inner))
        , m_request(request)
        , m_recording(recording)
    {
    }
    DavReply finish() override
    {
        const DavReply reply = m_inner->finish();
        m_recording.append(Recording::Side::Sync, m_request, reply);
        return reply;
    }

private:
    std::unique_ptr<Pending> m_inner;
    DavRequest m_request;
    Recording &m_recording;
};

} // namespace

std::unique_ptr<DavTransport::Pending> ReplayTransport::start(const DavRequest &request)
{
    return std::make_unique<Answered>(m_recording.answer(Recording::Side::Sync, request));
}

std::unique_ptr<DavTransport::Pending> RecordingTransport::start(const DavRequest &request)
{
    return std::make_unique<Recorded>(m_inner->start(request), request, m_recording);
}
