#pragma once

#include <QString>
#include <QStringView>

// Phone and fax numbers as numbers, not as text: "+1 (555) 010-0199" and, in the United States,
// "555-010-0199" are one number. Parsed by libphonenumber in a default region, which numbers
// written without their country code belong to.
class PhoneNumbers
{
public:
    // `region` is a territory code such as "US" or "DE"; an empty or unknown one takes only
    // numbers written with their country code as parsed.
    explicit PhoneNumbers(const QString &region);

    // What two numbers are compared by: E.164 ("+15550100199"), with ";ext=" and the extension
    // where there is one; for a number libphonenumber cannot parse, its digits alone, which only
    // the same digits match (they never begin with "+"). Empty for a text without a digit.
    QString key(QStringView text) const;

    // The territory of the locale the user asked for addresses in: LC_ALL, else LC_ADDRESS, else
    // LANG ("de_DE.UTF-8" gives "DE"); empty where none names one ("C", "POSIX").
    static QString regionOfLocale();

private:
    std::string m_region;
};
