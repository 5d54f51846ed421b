#include "import_progress.h"

#include <QByteArray>
#include <algorithm>

namespace {

// Often enough to see it move, seldom enough to cost nothing: a terminal line every thousand.
constexpr int Every = 1000;

} // namespace

ImportProgress::ImportProgress(std::FILE *stream, bool terminal)
    : m_stream(stream)
    , m_terminal(terminal)
{
}

void ImportProgress::card(qint64 consumed, qint64 total)
{
    if (++m_cards % Every != 0 || !m_terminal)
        return;
    const QByteArray text = "\r" + line(m_cards, consumed, total).toUtf8() + "\x1b[K";
    std::fwrite(text.constData(), 1, std::size_t(text.size()), m_stream);
    std::fflush(m_stream);
    m_shown = true;
}

void ImportProgress::finish()
{
    if (!m_shown)
        return;
    std::fputs("\r\x1b[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

QString ImportProgress::line(int cards, qint64 consumed, qint64 total)
{
    if (total <= 0 || consumed <= 0)
        return QStringLiteral("tovrin-cards: %1 cards").arg(cards);
    // Never less than what is done already, nor more than the cards would be at this rate.
    const qint64 estimate
        = std::max<qint64>(cards, qint64(double(cards) * double(total) / double(consumed) + 0.5));
    return QStringLiteral("tovrin-cards: %1 of about %2 cards").arg(cards).arg(estimate);
}
