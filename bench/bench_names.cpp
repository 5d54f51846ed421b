#include "bench_names.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <vector>

namespace BenchNames {

namespace {

const char *const LastNames[] = {
    "Smith",
    "Johnson",
    "Williams",
    "Brown",
    "Jones",
    "Garcia",
    "Miller",
    "Davis",
    "Rodriguez",
    "Martinez",
    "Hernández",
    "López",
    "González",
    "Wilson",
    "Anderson",
    "Thomas",
    "Taylor",
    "Moore",
    "Jackson",
    "Martin",
    "Lee",
    "Pérez",
    "Thompson",
    "White",
    "Harris",
    "Sánchez",
    "Clark",
    "Ramírez",
    "Lewis",
    "Robinson",
    "Walker",
    "Young",
    "Allen",
    "King",
    "Wright",
    "Scott",
    "Torres",
    "Nguyen",
    "Hill",
    "Flores",
    "Green",
    "Adams",
    "Nelson",
    "Baker",
    "Hall",
    "Rivera",
    "Campbell",
    "Mitchell",
    "Carter",
    "Roberts",
    "Müller",
    "Schmidt",
    "Schneider",
    "Fischer",
    "Weber",
    "Meyer",
    "Wagner",
    "Becker",
    "Schulz",
    "Hoffmann",
    "Schäfer",
    "Koch",
    "Bauer",
    "Richter",
    "Klein",
    "Wolf",
    "Schröder",
    "Neumann",
    "Schwarz",
    "Zimmermann",
    "Braun",
    "Krüger",
    "Hofmann",
    "Hartmann",
    "Lange",
    "Schmitt",
    "Werner",
    "Krause",
    "Meier",
    "Lehmann",
    "Dubois",
    "Lefèvre",
    "Moreau",
    "Laurent",
    "Simon",
    "Michel",
    "Garnier",
    "Faure",
    "Rousseau",
    "Blanc",
    "Guérin",
    "Müller-Lüdenscheidt",
    "Boucher",
    "Girard",
    "André",
    "Mercier",
    "Dupont",
    "Lambert",
    "Bonnet",
    "François",
    "Martínez",
    "Fernández",
    "Gómez",
    "Díaz",
    "Álvarez",
    "Romero",
    "Navarro",
    "Ruiz",
    "Jiménez",
    "Muñoz",
    "Iglesias",
    "Castaño",
    "Rossi",
    "Russo",
    "Ferrari",
    "Esposito",
    "Bianchi",
    "Romano",
    "Colombo",
    "Ricci",
    "Marino",
    "Greco",
    "Bruno",
    "Gallo",
    "Conti",
    "De Luca",
    "Mancini",
    "Costa",
    "Giordano",
    "Rizzo",
    "Lombardi",
    "Moretti",
    "Barbieri",
    "Fontana",
    "Santoro",
    "Mariani",
    "Rinaldi",
    "Caruso",
    "Nowak",
    "Kowalski",
    "Wiśniewski",
    "Wójcik",
    "Kowalczyk",
    "Kamiński",
    "Lewandowski",
    "Zieliński",
    "Szymański",
    "Woźniak",
    "Dąbrowski",
    "Kozłowski",
    "Jankowski",
    "Mazur",
    "Kwiatkowski",
    "Krawczyk",
    "Piotrowski",
    "Grabowski",
    "Nowakowski",
    "Pawłowski",
    "Novák",
    "Svoboda",
    "Novotný",
    "Dvořák",
    "Černý",
    "Procházka",
    "Kučera",
    "Veselý",
    "Horák",
    "Němec",
    "Pokorný",
    "Marek",
    "Pospíšil",
    "Hájek",
    "Jelínek",
    "Růžička",
    "Nagy",
    "Kovács",
    "Tóth",
    "Szabó",
    "Horváth",
    "Varga",
    "Kiss",
    "Molnár",
    "Németh",
    "Farkas",
    "Balogh",
    "Papp",
    "Takács",
    "Juhász",
    "Lakatos",
    "Mészáros",
    "Oláh",
    "Simon",
    "Hansen",
    "Johansen",
    "Olsen",
    "Larsen",
    "Andersen",
    "Pedersen",
    "Nilsen",
    "Kristiansen",
    "Jensen",
    "Karlsen",
    "Johnsen",
    "Pettersen",
    "Eriksen",
    "Berg",
    "Haugen",
    "Hagen",
    "Jørgensen",
    "Søndergaard",
    "Østergaard",
    "Ærø",
    "Åberg",
    "Öberg",
    "Lindström",
    "Bergström",
    "Sjöberg",
    "Wallén",
    "Nyström",
    "Håkansson",
    "Löfgren",
    "Ekström",
    "O'Brien",
    "O'Connor",
    "O'Neill",
    "McCarthy",
    "MacDonald",
    "McLaughlin",
    "Fitzgerald",
    "van der Berg",
    "van Dijk",
    "de Vries",
    "de Jong",
    "Jansen",
    "Bakker",
    "Visser",
    "Smit",
    "Meijer",
    "de Boer",
    "Mulder",
    "de Groot",
    "Bos",
    "Vos",
    "Peters",
    "Hendriks",
    "van Leeuwen",
    "Dekker",
    "Brouwer",
    "de Wit",
    "Dijkstra",
    "Smits",
    "de Graaf",
    "van der Meer",
    "Silva",
    "Santos",
    "Ferreira",
    "Pereira",
    "Oliveira",
    "Costa",
    "Rodrigues",
    "Martins",
    "Jesus",
    "Sousa",
    "Fernandes",
    "Gonçalves",
    "Gomes",
    "Lopes",
    "Marques",
    "Alves",
    "Almeida",
    "Ribeiro",
    "Pinto",
    "Carvalho",
    "Teixeira",
    "Moreira",
    "Correia",
    "Conceição",
    "Yılmaz",
    "Kaya",
    "Demir",
    "Şahin",
    "Çelik",
    "Yıldız",
    "Yıldırım",
    "Öztürk",
    "Aydın",
    "Özdemir",
    "Arslan",
    "Doğan",
    "Kılıç",
    "Aslan",
    "Çetin",
    "Kara",
    "Koç",
    "Kurt",
    "Özkan",
    "Popescu",
    "Ionescu",
    "Constantin",
    "Stan",
    "Gheorghe",
    "Rusu",
    "Munteanu",
    "Matei",
    "Ştefan",
    "Lungu",
    "Nistor",
    "Toma",
    "Stoica",
    "Moldovan",
    "Dumitrescu",
    "Măgureanu",
};

const char *const FirstNames[] = {
    "James",
    "Mary",
    "John",
    "Patricia",
    "Robert",
    "Jennifer",
    "Michael",
    "Linda",
    "William",
    "Elizabeth",
    "David",
    "Barbara",
    "Richard",
    "Susan",
    "Joseph",
    "Jessica",
    "Thomas",
    "Sarah",
    "Charles",
    "Karen",
    "Christopher",
    "Nancy",
    "Daniel",
    "Lisa",
    "Matthew",
    "Betty",
    "Anthony",
    "Margaret",
    "Mark",
    "Sandra",
    "Donald",
    "Ashley",
    "Steven",
    "Kimberly",
    "Paul",
    "Emily",
    "Andrew",
    "Donna",
    "Joshua",
    "Michelle",
    "Kenneth",
    "Dorothy",
    "Kevin",
    "Carol",
    "Brian",
    "Amanda",
    "George",
    "Melissa",
    "Édouard",
    "Émile",
    "Élodie",
    "Hélène",
    "Jérôme",
    "Jürgen",
    "Jörg",
    "Günther",
    "Björn",
    "Søren",
    "Åsa",
    "Ingrid",
    "Astrid",
    "Zoë",
    "Chloé",
    "Noémie",
    "Renée",
    "Zoé",
    "Inès",
    "Léa",
    "Maël",
    "Anaïs",
    "Loïc",
    "Gaëlle",
    "Raphaël",
    "Cécile",
    "François",
    "Françoise",
    "Thérèse",
    "José",
    "María",
    "Jesús",
    "Ángel",
    "Sofía",
    "Lucía",
    "Martín",
    "Iñaki",
    "Begoña",
    "Nuño",
    "Joaquín",
    "Ramón",
    "Inés",
    "Mónica",
    "Raúl",
    "Łukasz",
    "Paweł",
    "Michał",
    "Wojciech",
    "Małgorzata",
    "Agnieszka",
    "Katarzyna",
    "Bożena",
    "Zdeněk",
    "Jiří",
    "Tomáš",
    "Lukáš",
    "Kateřina",
    "Tereza",
    "Věra",
    "Šárka",
    "Ondřej",
    "István",
    "Zoltán",
    "Gábor",
    "László",
    "Ágnes",
    "Erzsébet",
    "Katalin",
    "Zsófia",
    "Péter",
    "Ole",
    "Lars",
    "Knut",
    "Kjersti",
    "Bjørg",
    "Tove",
    "Ørjan",
    "Ståle",
    "Håkon",
    "Maja",
    "Sean",
    "Siobhán",
    "Niamh",
    "Seán",
    "Aoife",
    "Ciarán",
    "Pádraig",
    "Eoin",
    "Caoimhe",
    "Anne-Marie",
    "Jean-Pierre",
    "Jean-Luc",
    "Marie-Claire",
    "Hans-Peter",
    "Karl-Heinz",
    "Ana-Maria",
    "Mary-Kate",
    "Lars-Erik",
    "Jan-Willem",
    "Pierre-Yves",
    "Marie-Hélène",
    "Giuseppe",
    "Giovanni",
    "Francesca",
    "Chiara",
    "Niccolò",
    "Nicolò",
    "Lorenzo",
    "Giulia",
    "Mehmet",
    "Ayşe",
    "Fatma",
    "Mustafa",
    "Emine",
    "Hüseyin",
    "Özlem",
    "Gülşen",
    "Çağla",
    "João",
    "Conceição",
    "Gonçalo",
    "Inês",
    "Márcia",
    "Sebastião",
    "Luís",
    "Tomé",
    "Leonor",
    "Andrei",
    "Ioana",
    "Mihai",
    "Ştefan",
    "Cristina",
    "Bogdan",
    "Răzvan",
    "Alexandra",
    "Olga",
    "Ivan",
    "Svetlana",
    "Dmitri",
    "Natalia",
    "Sergei",
    "Yelena",
    "Pyotr",
    "Tatiana",
};

template <std::size_t N> QString pick(const char *const (&pool)[N], Random &random)
{
    return QString::fromUtf8(pool[random.below(N)]);
}

// Most names as written; some in lower case, a few in capitals.
QString withCase(const QString &name, Random &random)
{
    const std::uint32_t roll = random.below(100);
    if (roll < 8)
        return name.toLower();
    if (roll < 11)
        return name.toUpper();
    return name;
}

const char *const Streets[] = { "Main St", "Elm Street", "Rue de la Paix", "Hauptstraße",
    "Calle Mayor", "Via Roma", "Ulica Długa", "Kungsgatan", "Oak Avenue", "Station Road",
    "Baker Street", "Kärntner Straße" };
const char *const Cities[] = { "Boston", "München", "Zürich", "Kraków", "São Paulo", "Göteborg",
    "Montréal", "Reykjavík", "Málaga", "Springfield", "Łódź", "Nîmes" };
const char *const Notes[] = { "Met at the fair", "Call in May", "Prefers e-mail",
    "Birthday in October", "Ask about the garden", "Old friend from school", "Owes me a book",
    "Allergic to nuts — no walnut cake" };

QString asciiOf(const QString &text)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.unicode() < 128 && (c.isLetterOrNumber()))
            out.append(c.toLower());
    return out;
}

} // namespace

std::uint64_t Random::next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

QList<Contact> contacts(qsizetype count, std::uint64_t seed)
{
    Random random(seed);
    QCollator collator { QLocale(QLocale::English, QLocale::UnitedStates) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QSet<QString> seen;
    seen.reserve(count);
    QList<Contact> result;
    result.reserve(count);
    while (result.size() < count) {
        while (result.size() < count) {
            Contact contact;
            // Double-barrelled and second given names make enough different names for a million.
            contact.last = pick(LastNames, random);
            if (random.below(100) < 45)
                contact.last += u'-' + pick(LastNames, random);
            contact.first = pick(FirstNames, random);
            if (random.below(100) < 55)
                contact.first += u' ' + pick(FirstNames, random);
            if (random.below(100) < 35)
                contact.first += u' ' + QChar(char16_t(u'A' + random.below(26))) + u'.';
            contact.last = withCase(contact.last, random);
            contact.first = withCase(contact.first, random);
            const QString folded = contact.name().toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            result.append(contact);
        }
        // A few names differ in their letters yet are equal under the collation (an "ss" and a
        // "ß", say); of each such group only the first made stays.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(std::size_t(result.size()));
        for (const Contact &contact : result)
            keys.push_back(collator.sortKey(contact.name()));
        std::vector<qsizetype> order(std::size_t(result.size()));
        for (qsizetype i = 0; i < result.size(); ++i)
            order[std::size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0;
        });
        std::vector<bool> drop(std::size_t(result.size()), false);
        for (std::size_t i = 1; i < order.size(); ++i) {
            if (keys[std::size_t(order[i - 1])].compare(keys[std::size_t(order[i])]) == 0)
                drop[std::size_t(std::max(order[i - 1], order[i]))] = true;
        }
        QList<Contact> kept;
        kept.reserve(count);
        for (qsizetype i = 0; i < result.size(); ++i)
            if (!drop[std::size_t(i)])
                kept.append(result[i]);
        result = kept;
    }
    return result;
}

QStringList masterListLines(const QList<Contact> &contacts, std::uint64_t seed)
{
    Random random(seed);
    QCollator collator { QLocale(QLocale::English, QLocale::UnitedStates) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList lines;
    lines.reserve(contacts.size() + contacts.size() / 20 + 1);
    for (const Contact &contact : contacts) {
        lines.append(contact.name());
        if (random.below(20) == 0) {
            const QString name = contact.name();
            const QString other = random.below(2) ? name.toUpper() : name.toLower();
            // Only a spelling the collation takes for the same name ("YILMAZ" is not "Yılmaz").
            if (collator.compare(name, other) == 0)
                lines.append(other);
        }
    }
    // Fisher-Yates with the deterministic generator.
    for (qsizetype i = lines.size() - 1; i > 0; --i)
        lines.swapItemsAt(i, qsizetype(random.next() % std::uint64_t(i + 1)));
    return lines;
}

QByteArray entryFileBytes(const Contact &contact, Random &random)
{
    QStringList fields;
    fields << contact.first << contact.last;
    fields << QString::number(1 + random.below(999)) + u' ' + pick(Streets, random);
    fields << (random.below(4) == 0 ? QStringLiteral("Apt %1").arg(1 + random.below(40))
                                    : QString());
    fields << pick(Cities, random);
    fields << (random.below(2) ? QStringLiteral("MA") : QString());
    fields << QStringLiteral("%1").arg(random.below(100000), 5, 10, QLatin1Char('0'));
    fields << QStringLiteral("555 %1").arg(random.below(10000), 4, 10, QLatin1Char('0'));
    fields << (random.below(3) == 0
            ? QStringLiteral("555 %1").arg(random.below(10000), 4, 10, QLatin1Char('0'))
            : QString());
    fields << asciiOf(contact.first).left(12) + u'.' + asciiOf(contact.last).left(12)
            + QStringLiteral("@example.org");
    const std::uint32_t notes = random.below(4);
    if (notes == 0)
        fields << QString();
    for (std::uint32_t k = 0; k < notes; ++k)
        fields << pick(Notes, random);
    QByteArray bytes;
    for (const QString &field : fields)
        bytes += field.toUtf8() + "\r\n";
    return bytes;
}

} // namespace BenchNames
