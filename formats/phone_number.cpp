#include "phone_number.h"

#include <phonenumbers/phonenumberutil.h>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(QChar(u'0' + c.digitValue()));
    }
    return digits;
}

// The territory of a locale name such as "de_DE.UTF-8" or "sr_RS@latin": two letters after the
// language and "_", before the code set or modifier.
QString territoryOf(const QString &locale)
{
    const qsizetype underscore = locale.indexOf(u'_');
    if (underscore < 0)
        return QString();
    const QString rest = locale.sliced(underscore + 1);
    qsizetype end = 0;
    while (end < rest.size() && rest[end].isLetter() && rest[end].unicode() < 0x80)
        ++end;
    if (end != 2 || (end < rest.size() && rest[end] != u'.' && rest[end] != u'@'))
        return QString();
    return rest.first(2).toUpper();
}

} // namespace

PhoneNumbers::PhoneNumbers(const QString &region)
    // libphonenumber's name for no region: only numbers with their country code parse.
    : m_region(region.isEmpty() ? std::string("ZZ") : region.toUpper().toStdString())
{
}

QString PhoneNumbers::key(QStringView text) const
{
    const QString digits = digitsOf(text);
    if (digits.isEmpty())
        return QString();
    // The library is thread-safe: its one instance is const, and its caches are locked.
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util.Parse(text.toString().toStdString(), m_region, &number)
        != PhoneNumberUtil::NO_PARSING_ERROR)
        return digits;
    std::string e164;
    util.Format(number, PhoneNumberUtil::E164, &e164);
    QString key = QString::fromStdString(e164);
    if (number.has_extension())
        key += QStringLiteral(";ext=") + QString::fromStdString(number.extension());
    return key;
}

QString PhoneNumbers::regionOfLocale()
{
    for (const char *variable : { "LC_ALL", "LC_ADDRESS", "LANG" }) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return territoryOf(value);
    }
    return QString();
}
