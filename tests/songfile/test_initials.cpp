// Search initials, alphabet forms and letter folding of titles and singers.
#include "initials.h"

#include <QByteArray>
#include <QString>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// A text as it lies in a song header: UTF-16 code units in host order.
QByteArray wide(const QString &s) {
    // Two bytes per code unit, copied straight from QString's UTF-16 storage, so the bytes are in
    // host order and the size is counted in bytes, which is the unit the length arguments below
    // take.
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// Builds the same host-order bytes from raw code units, so rows can feed single values such as
// 0xD7FF or 0xFFFF one by one.
QByteArray wide(std::initializer_list<char16_t> units) {
    QByteArray bytes;
    for (char16_t u : units) {
        bytes.append(reinterpret_cast<const char *>(&u), 2);
    }
    return bytes;
}

// Expected results are built from raw code units in the same way; QChar(u) takes each unit as it
// is.
QString units(std::initializer_list<char16_t> list) {
    QString s;
    for (char16_t u : list) {
        s.append(QChar(u));
    }
    return s;
}

// The result in `buffer`: code units, or bytes for rule 5. Taken up to the
// last non-zero element, so that a stray zero inside the result shows.
QString resultText(const char *buffer, bool bytes) {
    // The byte rule writes one byte per element and every other rule a 16-bit unit, so the same
    // buffer holds SONGDATA_INITIALS_BYTES elements or half as many.
    const int size = bytes ? SONGDATA_INITIALS_BYTES : SONGDATA_INITIALS_BYTES / 2;
    QString s;
    int end = 0;
    for (int i = 0; i < size; ++i) {
        // Byte form: the byte is widened as unsigned, so 0xE9 reads as 0x00E9 and not as a
        // negative value.
        char16_t c = static_cast<unsigned char>(buffer[i]);
        if (!bytes) {
            // Unit form: the two bytes are copied back in host order, which undoes wide().
            std::memcpy(&c, buffer + 2 * i, 2);
        }
        s.append(QChar(c));
        // end follows the last non-zero element; for elements A, 0, B, 0, 0 it is 3 and the text
        // is "A\0B", so a zero written inside the result makes the comparison fail.
        if (c != 0) {
            end = i + 1;
        }
    }
    return s.left(end);
}

// Runs songdata_MakeInitials into a zeroed buffer and returns the result as text, or "<returned
// n>" when the call gives a non-zero code, so a failing call shows up as a mismatch with the
// expected string.
QString initials(const QByteArray &text, int length, int rule) {
    // Zero-filled so that anything the call leaves unwritten reads as the end of the result.
    char out[SONGDATA_INITIALS_BYTES] = {};
    const int rc = songdata_MakeInitials(text.constData(), length, out, rule);
    if (rc != 0) {
        return QStringLiteral("<returned %1>").arg(rc);
    }
    return resultText(out, rule == INITIALS_RULE_BYTES);
}

// Same as initials() for the alphabet form, whose result is always read as 16-bit units.
QString alphabet(const QByteArray &text, int length, int rule) {
    char out[SONGDATA_INITIALS_BYTES] = {};
    const int rc = songdata_MakeAlphabet(text.constData(), length, out, rule);
    if (rc != 0) {
        return QStringLiteral("<returned %1>").arg(rc);
    }
    return resultText(out, false);
}

// Expected initial for each run of 588 syllables from 0xAC00, indexed by run number; hangulTable()
// checks the first and last syllable of every run against it.
const char16_t kHangulTable[19] = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                   0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                   0x314A, 0x314B, 0x314C, 0x314D, 0x314E};

} // namespace

// Each _data slot builds a QTest table, and the slot of the same name without _data then runs once
// per row of that table.
class TestInitials : public QObject {
    Q_OBJECT

private slots:
    void makeInitials_data();
    void makeInitials();
    void hangulTable_data();
    void hangulTable();
    void makeAlphabet_data();
    void makeAlphabet();
    void foldLatinMatchesTable();
    void ruleSelection_data();
    void ruleSelection();
    void outputBounds_data();
    void outputBounds();
    void nullArguments();
    void textForm_data();
    void textForm();
    void eightBitTexts_data();
    void eightBitTexts();
};

// Rows are grouped by rule number; the length column is in bytes, so for UTF-16 texts an odd value
// cuts the last unit in half.
void TestInitials::makeInitials_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("length"); // -1: the whole text
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("expected");

    // Two syllables, a space and a third one: every Hangul syllable gives its initial whether or
    // not a space comes before it, so three initials result.
    const QString gaNa = units({0xAC00, 0xB098, 0x0020, 0xB2E4});
    // Rule 4: Hangul initials and upper-case Latin word initials.
    QTest::newRow("4 hangul syllables") << wide(gaNa) << -1 << 4 << units({0x3131, 0x3134, 0x3137});
    // Upper-case letters that start words, plus the digit: "LOVE STORY 2" gives LS2.
    QTest::newRow("4 latin words and digit") << wide("LOVE STORY 2") << -1 << 4 << "LS2";
    QTest::newRow("4 lower case never taken") << wide("love story") << -1 << 4 << "";
    // The parenthesised text is skipped; at ')' the next unit is looked at ahead, and the syllable
    // is then taken again on its own, so one syllable after "(live)" counts twice.
    QTest::newRow("4 parenthesis then hangul")
        << wide(QStringLiteral("(live)") + QChar(0xAC00)) << -1 << 4 << units({0x3131, 0x3131});
    // The look-ahead after ')' takes D although no space comes before it; B and C sit inside a
    // word and are skipped.
    QTest::newRow("4 look-ahead letter not after space") << wide("ABC(x)D") << -1 << 4 << "AD";
    // Under rule 4 a digit passes the look-ahead but a lower-case letter does not.
    QTest::newRow("4 look-ahead digit") << wide("(x)7") << -1 << 4 << "7";
    QTest::newRow("4 look-ahead lower case") << wide("(x)d") << -1 << 4 << "";
    // Hangul inside a parenthesis is skipped like any other unit there.
    QTest::newRow("4 skipped hangul") << wide(units({'(', 0xAC00, ')'})) << -1 << 4 << "";
    // An unclosed '(' skips to the end of the text, so B and C are lost.
    QTest::newRow("4 unclosed parenthesis") << wide("A (B C") << -1 << 4 << "A";
    // When the text ends with ')', the look-ahead finds nothing to take.
    QTest::newRow("4 ends with parenthesis") << wide("A(b)") << -1 << 4 << "A";
    QTest::newRow("4 ends with space") << wide("A B ") << -1 << 4 << "AB";
    QTest::newRow("4 mixed hangul and latin")
        << wide(units({0xD55C, ' ', 'K', 'P', 'O', 'P'})) << -1 << 4 << units({0x314E, 'K'});
    QTest::newRow("4 accented letters ignored")
        << wide(QString::fromUtf8("Ánh Ông")) << -1 << 4 << "";
    // Units from 0xD7A4 up, past the last syllable, give nothing, and full-width A (0xFF21) is not
    // taken as a Latin letter.
    QTest::newRow("4 above hangul block emits nothing")
        << wide({0xD7A4, 0xD7FF, 0xE000, 0xFF21, 0xFFFF, ' ', 'A'}) << -1 << 4 << "A";
    QTest::newRow("4 look-ahead above hangul block") << wide({')', 0xD7A4}) << -1 << 4 << "";
    // Units below 0xAC00 give nothing, even a unit that kHangulTable uses as an initial.
    QTest::newRow("4 below hangul block") << wide({0xABFF, 0x3131}) << -1 << 4 << "";
    // Five bytes hold the whole units "A " and half of "B"; the half unit is dropped, which leaves
    // only A.
    QTest::newRow("4 odd length drops last byte") << wide("A B") << 5 << 4 << "A";
    // One byte is less than one unit, so nothing is read.
    QTest::newRow("4 one byte is empty") << wide("A") << 1 << 4 << "";
    QTest::newRow("4 empty") << QByteArray() << 0 << 4 << "";

    // Rules 14 and 16: folded Latin word initials and digits.
    for (int rule : {14, 16}) {
        const QByteArray r = QByteArray::number(rule);
        // Đ folds to D and the accented vowels fold to their base letters; word starts are then
        // upper-cased, giving D, V and N.
        QTest::newRow(r + " vietnamese")
            << wide(QString::fromUtf8("Đi về nhà")) << -1 << rule << "DVN";
        // Unlike rule 4, lower-case word starts count after folding; the parenthesis is still
        // skipped.
        QTest::newRow(r + " parenthesis and digits")
            << wide("Anh (remix) 2 em") << -1 << rule << "A2E";
        // Every digit counts, not only the first of a group: "10" adds both 1 and 0.
        QTest::newRow(r + " every digit") << wide("TOP 10") << -1 << rule << "T10";
        // The unit looked at after ')' is folded too: á gives A.
        QTest::newRow(r + " look-ahead folds")
            << wide(QString::fromUtf8("Ông (x)ánh")) << -1 << rule << "OA";
        // The digit after ')' is taken once by the look-ahead and once as a digit, giving 22.
        QTest::newRow(r + " look-ahead digit counted twice") << wide("(x)2") << -1 << rule << "22";
        QTest::newRow(r + " space before digit") << wide("a 1") << -1 << rule << "A1";
        // Ä and Ö are not folded and so are not taken, while ü folds to U; see
        // foldLatinMatchesTable for the ranges.
        QTest::newRow(r + " letter outside table")
            << wide(QString::fromUtf8("Äpfel Öl über")) << -1 << rule << "U";
        QTest::newRow(r + " ends with space") << wide("my way ") << -1 << rule << "MW";
        QTest::newRow(r + " ends with parenthesis") << wide("my (way)") << -1 << rule << "M";
        QTest::newRow(r + " leading space") << wide(" my way") << -1 << rule << "W";
        QTest::newRow(r + " hangul ignored")
            << wide(units({0xAC00, ' ', 0xAC00})) << -1 << rule << "";
        // Seven bytes hold "ab " and half of c; the half unit is dropped, so only A is taken.
        QTest::newRow(r + " odd length") << wide("ab cd") << 7 << rule << "A";
    }

    // Rule 5: 8-bit text, ASCII upper-casing.
    QTest::newRow("5 words") << QByteArray("my way") << -1 << 5 << "MW";
    QTest::newRow("5 every digit") << QByteArray("TOP 10") << -1 << 5 << "T10";
    QTest::newRow("5 parenthesis") << QByteArray("anh (remix) 2 em") << -1 << 5 << "A2E";
    QTest::newRow("5 look-ahead") << QByteArray("x(y)z") << -1 << 5 << "XZ";
    // Bytes above 0x7F are neither taken nor upper-cased, so of the four words only "bon" gives B.
    QTest::newRow("5 high bytes untouched") << QByteArray("\xe9t\xe9 \xe0 bon") << -1 << 5 << "B";
    // Rule 5 counts bytes, so a length of 4 keeps "ab c" whole and gives A and C.
    QTest::newRow("5 odd length kept") << QByteArray("ab cd") << 4 << 5 << "AC";
    // A length of 2 covers only "ab".
    QTest::newRow("5 length cuts text") << QByteArray("ab cd") << 2 << 5 << "A";
    QTest::newRow("5 ends with space") << QByteArray("a ") << -1 << 5 << "A";

    // Rule 17: Thai consonants and ASCII letters and digits.
    QTest::newRow("17 thai") << wide(units({0x0E23, 0x0E31, 0x0E01, ' ', '(', 'l', 'i', 'v', 'e',
                                            ')', ' ', 'm', 'e'}))
                             << -1 << 17 << units({0x0E23, 0x0E01, 'M', 'E'});
    // Units 0x0E01 to 0x0E2E are taken except 0x0E24 and 0x0E26; 0x0E00 just below and 0x0E2F just
    // above give nothing.
    QTest::newRow("17 consonant range")
        << wide({0x0E00, 0x0E01, 0x0E23, 0x0E24, 0x0E25, 0x0E26, 0x0E27, 0x0E2E, 0x0E2F}) << -1
        << 17 << units({0x0E01, 0x0E23, 0x0E25, 0x0E27, 0x0E2E});
    // Every ASCII letter and digit counts and is upper-cased, giving A, B, 9 and Z; é and '-' give
    // nothing.
    QTest::newRow("17 latin and digits")
        << wide(QString::fromUtf8("Ab 9é-z")) << -1 << 17 << "AB9Z";
    // Under rule 17, ')' adds nothing, unlike rules 4, 14 and 16, whose look-ahead counts the next
    // unit a second time.
    QTest::newRow("17 closing parenthesis emits nothing")
        << wide({'(', 'x', ')', 0x0E01}) << -1 << 17 << units({0x0E01});

    // Codes without a rule.
    for (int rule : {0, 1, 2, 3, 6, 12, 13, 15, 18, 255, -1})
        QTest::newRow(qPrintable(QStringLiteral("no rule %1").arg(rule)))
            << wide("LOVE STORY 2") << -1 << rule << "";
}

void TestInitials::makeInitials() {
    QFETCH(QByteArray, text);
    QFETCH(int, length);
    QFETCH(int, rule);
    QFETCH(QString, expected);
    QCOMPARE(initials(text, length < 0 ? text.size() : length, rule), expected);
}

// Syllable 0xAC00 + i*588 is the first of run i and +587 its last, so a boundary that is off by
// one would map one of them to a neighbouring initial.
void TestInitials::hangulTable_data() {
    QTest::addColumn<int>("syllable");
    QTest::addColumn<int>("initial");
    for (int i = 0; i < 19; ++i) {
        // For example, i = 1 gives 0xAC00 + 588 = 0xAE4C, and its last syllable is 0xAE4C + 587 =
        // 0xB097.
        const int first = 0xAC00 + i * 588;
        QTest::newRow(qPrintable(QStringLiteral("first of %1").arg(i)))
            << first << int(kHangulTable[i]);
        QTest::newRow(qPrintable(QStringLiteral("last of %1").arg(i)))
            << first + 587 << int(kHangulTable[i]);
    }
}

void TestInitials::hangulTable() {
    QFETCH(int, syllable);
    QFETCH(int, initial);
    // The syllable sits both before and after ')', so the direct path and the look-ahead path are
    // each checked at the boundary value.
    const QByteArray text = wide({char16_t(syllable), ')', char16_t(syllable)});
    // The syllable itself and the look-ahead at the closing parenthesis.
    QCOMPARE(initials(text, text.size(), 4),
             units({char16_t(initial), char16_t(initial), char16_t(initial)}));
}

// The alphabet form is a folded, upper-cased copy of the whole text; units that the folding leaves
// alone are kept in place.
void TestInitials::makeAlphabet_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("expected");

    const QByteArray diVeNha = wide(QString::fromUtf8("Đi về nhà"));
    for (int rule : {14, 16}) {
        const QByteArray r = QByteArray::number(rule);
        QTest::newRow(r + " vietnamese") << diVeNha << -1 << rule << "DI VE NHA";
        // Ä and ø are outside the folding ranges, and '(', '-', ' ' and digits are not letters, so
        // the text comes back unchanged.
        QTest::newRow(r + " punctuation and others kept")
            << wide(QString::fromUtf8("(Ä-ø) 1")) << -1 << rule << QString::fromUtf8("(Ä-ø) 1");
        // Five bytes hold "ab" and half of c; the half unit is dropped.
        QTest::newRow(r + " odd length") << wide("abc") << 5 << rule << "AB";
        QTest::newRow(r + " empty") << QByteArray() << 0 << rule << "";
    }
    // Every other rule, including 4, 5 and 17, which do make initials, has no alphabet form and
    // gives an empty result with return 0.
    for (int rule : {0, 4, 5, 17, 99})
        QTest::newRow(qPrintable(QStringLiteral("no alphabet for %1").arg(rule)))
            << diVeNha << -1 << rule << "";
}

void TestInitials::makeAlphabet() {
    QFETCH(QByteArray, text);
    QFETCH(int, length);
    QFETCH(int, rule);
    QFETCH(QString, expected);
    QCOMPARE(alphabet(text, length < 0 ? text.size() : length, rule), expected);
}

// Every code unit against the folding table, written out per result letter.
void TestInitials::foldLatinMatchesTable() {
    // Each row lists inclusive code-unit ranges that all fold to result.
    struct Row {
        char16_t result;
        std::vector<std::pair<char16_t, char16_t>> ranges;
    };
    const Row table[] = {
        {'A',
         {{0x1EA0, 0x1EB7}, {0xC0, 0xC3}, {0xE0, 0xE3}, {0x102, 0x103}, {'A', 'A'}, {'a', 'a'}}},
        {'D', {{0x110, 0x111}, {'D', 'D'}, {'d', 'd'}}},
        {'E', {{0xC8, 0xCB}, {0xE8, 0xEB}, {0x1EB8, 0x1EC7}, {'E', 'E'}, {'e', 'e'}}},
        {'I',
         {{0xCC, 0xCF}, {0xEC, 0xEF}, {0x128, 0x129}, {0x1EC8, 0x1ECB}, {'I', 'I'}, {'i', 'i'}}},
        {'O',
         {{0xD2, 0xD5}, {0xF2, 0xF5}, {0x1ECC, 0x1EE3}, {0x1A0, 0x1A1}, {'O', 'O'}, {'o', 'o'}}},
        {'U',
         {{0xD9, 0xDA},
          {0xF9, 0xFA},
          {0x1EE4, 0x1EF1},
          {0x168, 0x169},
          {0x1AF, 0x1B0},
          {'U', 'U'},
          {'u', 'u'},
          {0xDC, 0xDC},
          {0xFC, 0xFC}}},
        {'Y', {{0x1EF2, 0x1EF9}, {0xDD, 0xDD}, {0xFD, 0xFD}, {'Y', 'Y'}, {'y', 'y'}}},
        {'N', {{0xD1, 0xD1}, {0xF1, 0xF1}}},
        {'C', {{0xC7, 0xC7}, {0xE7, 0xE7}}},
    };
    // All 65536 units are checked. By default a to z are upper-cased by subtracting 32 and every
    // other unit maps to itself; a matching range overrides that, and the last range that matches
    // wins.
    for (int c = 0; c <= 0xFFFF; ++c) {
        char16_t expected = (c >= 'a' && c <= 'z') ? char16_t(c - 32) : char16_t(c);
        for (const Row &row : table) {
            for (const auto &range : row.ranges) {
                if (c >= range.first && c <= range.second) {
                    expected = row.result;
                }
            }
        }
        const char16_t got = char_FoldLatin(char16_t(c));
        if (got != expected) {
            // Stops at the first mismatch and prints the units as four lower-case hex digits, for
            // example "U+00c4 folds to U+0041, expected U+00c4".
            QFAIL(qPrintable(QStringLiteral("U+%1 folds to U+%2, expected U+%3")
                                 .arg(c, 4, 16, QChar('0'))
                                 .arg(int(got), 4, 16, QChar('0'))
                                 .arg(int(expected), 4, 16, QChar('0'))));
        }
    }
}

// The national code and the rule read from the header go in, and the rule used comes out; in these
// rows a non-zero header rule is kept whatever the code, and 0 becomes rule 4 only for code 12.
void TestInitials::ruleSelection_data() {
    QTest::addColumn<int>("nationalCode");
    QTest::addColumn<int>("headerRule");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("initials"); // of "LOVE STORY 2" under the chosen rule

    QTest::newRow("English without rule") << 12 << 0 << 4 << "LS2";
    // Under rule 5, "LOVE STORY 2" read as UTF-16 has a zero byte between the letters, so S
    // follows a zero rather than the space, and only L and the digit remain.
    QTest::newRow("English with rule 5 stays 5") << 12 << 5 << 5 << "L2";
    QTest::newRow("English with rule 14") << 12 << 14 << 14 << "LS2";
    // An unknown header rule is passed through unchanged and then gives no initials.
    QTest::newRow("English with unknown rule") << 12 << 7 << 7 << "";
    QTest::newRow("Korea without rule") << 0 << 0 << 0 << "";
    QTest::newRow("Korea with rule 4") << 0 << 4 << 4 << "LS2";
    QTest::newRow("Vietnam without rule") << 1 << 0 << 0 << "";
    QTest::newRow("Vietnam with rule 16") << 1 << 16 << 16 << "LS2";
    QTest::newRow("China without rule") << 2 << 0 << 0 << "";
    QTest::newRow("Spain without rule") << 6 << 0 << 0 << "";
    // Rule 17 counts every ASCII letter and digit, hence LOVESTORY2.
    QTest::newRow("Thai with rule 17") << 9 << 17 << 17 << "LOVESTORY2";
    QTest::newRow("Thai without rule") << 9 << 0 << 0 << "";
    QTest::newRow("Japan without rule") << 11 << 0 << 0 << "";
    QTest::newRow("Philippine without rule") << 15 << 0 << 0 << "";
    QTest::newRow("Kids without rule") << 19 << 0 << 0 << "";
    QTest::newRow("signed byte without rule") << -1 << 0 << 0 << "";
}

void TestInitials::ruleSelection() {
    QFETCH(int, nationalCode);
    QFETCH(int, headerRule);
    QFETCH(int, rule);
    QFETCH(QString, initials);
    const int chosen = songdata_InitialsRule(nationalCode, headerRule);
    QCOMPARE(chosen, rule);
    // Rule 5 reads the UTF-16 text byte by byte: its high bytes are zeros.
    const QByteArray text = wide("LOVE STORY 2");
    // ::initials names the helper function, because the local QString named initials hides it.
    QCOMPARE(::initials(text, text.size(), chosen), initials);
}

// The longest results stay inside the buffer and are terminated; nothing past
// the terminator is written.
void TestInitials::outputBounds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("alphabet");
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("written"); // elements before the terminator

    // Digits count at every position, so each element of input gives one element of output, and
    // the limit decides the length.
    const QByteArray digits(4096, '7');
    QByteArray hangul;
    // 2048 different syllables, each giving one initial under rule 4.
    for (int i = 0; i < 2048; ++i) {
        hangul += wide({char16_t(0xAC00 + i)});
    }
    const QByteArray wideDigits = wide(QString(2048, QChar('7')));

    // Under rule 5, 255 bytes of input give 255 one-byte elements before the terminator.
    QTest::newRow("rule 5 longest") << digits << 255 << false << 5 << 255;
    // A length past the limit gives the same 255 elements: the input is cut instead of overrunning
    // the buffer.
    QTest::newRow("rule 5 length clamped") << digits << 4000 << false << 5 << 255;
    // Results of 16-bit units stop at 127 units plus a zero unit; 255 bytes already hold 127 whole
    // units.
    QTest::newRow("rule 4 longest") << hangul << 255 << false << 4 << 127;
    QTest::newRow("rule 4 length clamped") << hangul << 4096 << false << 4 << 127;
    QTest::newRow("rule 14 digits") << wideDigits << 255 << false << 14 << 127;
    // 1030 bytes are 515 units, which are cut to 127.
    QTest::newRow("rule 16 clamped") << wideDigits << 1030 << false << 16 << 127;
    // 254 bytes are exactly 127 units.
    QTest::newRow("rule 17 digits") << wideDigits << 254 << false << 17 << 127;
    QTest::newRow("alphabet longest") << wideDigits << 255 << true << 14 << 127;
    QTest::newRow("alphabet clamped") << wideDigits << 4096 << true << 16 << 127;
    // A negative length writes only the terminator and still returns 0.
    QTest::newRow("negative length") << digits << -5 << false << 5 << 0;
    QTest::newRow("negative length alphabet") << wideDigits << -2 << true << 14 << 0;
    // An unknown rule also writes only the terminator, here a zero unit of two bytes.
    QTest::newRow("unknown rule") << digits << 255 << false << 3 << 0;
}

void TestInitials::outputBounds() {
    QFETCH(QByteArray, text);
    QFETCH(int, length);
    QFETCH(bool, alphabet);
    QFETCH(int, rule);
    QFETCH(int, written);

    // The buffer is filled with a marker instead of zeros, so the terminator
    // and every written byte show; a guard area follows the buffer.
    const int guard = 64;
    QByteArray buffer(SONGDATA_INITIALS_BYTES + guard, '\xAA');
    const int rc = alphabet ? songdata_MakeAlphabet(text.constData(), length, buffer.data(), rule)
                            : songdata_MakeInitials(text.constData(), length, buffer.data(), rule);
    QCOMPARE(rc, 0);
    // The element size follows the result form: rule 5 initials are bytes, and alphabet results
    // and every other rule use 16-bit units.
    const int unit = (rule == 5 && !alphabet) ? 1 : 2;
    for (int i = 0; i < written; ++i) {
        const QByteArray element = buffer.mid(i * unit, unit);
        // A written element must contain no marker byte and must not be all zero, so an early
        // terminator or a skipped element fails the check.
        QVERIFY2(!element.contains('\xAA') && element.count('\0') < unit,
                 qPrintable(QString::number(i)));
    }
    // The element right after the result must be entirely zero.
    for (int i = written * unit; i < (written + 1) * unit; ++i) {
        QCOMPARE(int(buffer[i]), 0);
    }
    // Every byte after the terminator, through the guard area, must still hold the marker.
    for (int i = (written + 1) * unit; i < buffer.size(); ++i) {
        QVERIFY2(buffer[i] == '\xAA', qPrintable(QString::number(i)));
    }
}

// A null text gives an empty result and return 0, and for initials a whole zero unit (bytes 0 and
// 1) is written; a null output buffer also returns 0.
void TestInitials::nullArguments() {
    char out[SONGDATA_INITIALS_BYTES];
    // Filled with 'x' so that any zeros checked below must have been written by the call.
    std::memset(out, 'x', sizeof out);
    QCOMPARE(songdata_MakeInitials(nullptr, 20, out, 4), 0);
    QCOMPARE(out[0], '\0');
    QCOMPARE(out[1], '\0');
    std::memset(out, 'x', sizeof out);
    QCOMPARE(songdata_MakeAlphabet(nullptr, 20, out, 14), 0);
    QCOMPARE(out[0], '\0');
    QCOMPARE(songdata_MakeInitials("AB", 2, nullptr, 5), 0);
    QCOMPARE(songdata_MakeAlphabet("AB", 2, nullptr, 14), 0);
}

// In these rows only code 12 with kinds 0 and 3 gives the 8-bit form; other kinds with code 12,
// and other codes, give UTF-16.
void TestInitials::textForm_data() {
    QTest::addColumn<int>("nationalCode");
    QTest::addColumn<int>("songKind");
    QTest::addColumn<bool>("eightBit");
    QTest::newRow("English MIDI (kind 0)") << 12 << 0 << true;
    QTest::newRow("English kind 3") << 12 << 3 << true;
    QTest::newRow("English video (kind 5)") << 12 << 5 << false;
    QTest::newRow("English video (kind 6)") << 12 << 6 << false;
    QTest::newRow("English CDG (kind 12)") << 12 << 12 << false;
    QTest::newRow("Korea MIDI") << 0 << 0 << false;
    QTest::newRow("Vietnam kind 3") << 1 << 3 << false;
}

void TestInitials::textForm() {
    QFETCH(int, nationalCode);
    QFETCH(int, songKind);
    QFETCH(bool, eightBit);
    QCOMPARE(songdata_TextForm(nationalCode, songKind) == SongTextForm::Windows1252, eightBit);
}

// An 8-bit (Windows-1252) text gets its initials and alphabet form from its
// characters, written back as 8-bit text; read as UTF-16 code units it gave
// "LÉON BLUE" the Hangul initial of the unit 0xC94C and a digit.
void TestInitials::eightBitTexts_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QByteArray>("initials");
    QTest::addColumn<QByteArray>("alphabet");
    QTest::newRow("rule 4, accented title")
        << QByteArray("L\xc9ON BLUE") << 4 << QByteArray("LB") << QByteArray();
    QTest::newRow("rule 4, singer")
        << QByteArray("BOB MARLEY") << 4 << QByteArray("BM") << QByteArray();
    // In 8-bit form an odd byte count is a whole text, so D is still read.
    QTest::newRow("rule 4, odd length")
        << QByteArray("ABC D") << 4 << QByteArray("AD") << QByteArray();
    QTest::newRow("rule 4, lower case not taken")
        << QByteArray("my way") << 4 << QByteArray() << QByteArray();
    QTest::newRow("rule 5 reads the bytes")
        << QByteArray("my way 2") << 5 << QByteArray("MW2") << QByteArray();
    // é and É fold to E, and the alphabet form is written back as single bytes.
    QTest::newRow("rule 14 folds accents") << QByteArray("caf\xe9 ol\xe9 \xc9t\xe9") << 14
                                           << QByteArray("COE") << QByteArray("CAFE OLE ETE");
    // 0x80 stands for the euro sign here; it is not folded and is written back as the same byte.
    QTest::newRow("rule 16, euro sign kept as its byte")
        << QByteArray("Top \x80 10") << 16 << QByteArray("T10") << QByteArray("TOP \x80 10");
    // Rule 17 has no alphabet form, so that result is empty.
    QTest::newRow("rule 17, ASCII only")
        << QByteArray("abc 1") << 17 << QByteArray("ABC1") << QByteArray();
    QTest::newRow("unknown rule") << QByteArray("ABC") << 3 << QByteArray() << QByteArray();
    // 300 digits give 255 bytes in 8-bit output, more than the 127-unit limit of UTF-16 results.
    QTest::newRow("longest text") << QByteArray(300, '7') << 14 << QByteArray(255, '7')
                                  << QByteArray(255, '7');
}

void TestInitials::eightBitTexts() {
    QFETCH(QByteArray, text);
    QFETCH(int, rule);
    QFETCH(QByteArray, initials);
    QFETCH(QByteArray, alphabet);
    // Filled with a marker: the terminator and anything written past it show.
    QByteArray out(SONGDATA_INITIALS_BYTES, '\xAA');
    QCOMPARE(songdata_MakeTextInitials(text.constData(), text.size(), out.data(), rule,
                                       SongTextForm::Windows1252),
             0);
    // The result and one zero byte, for example "LB\0" for the first row.
    QCOMPARE(out.left(initials.size() + 1), initials + '\0');
    QCOMPARE(out.mid(initials.size() + 1), QByteArray(out.size() - initials.size() - 1, '\xAA'));
    // Refilled so the alphabet call is checked on its own; for it only the result and the
    // terminator are compared.
    out.fill('\xAA');
    QCOMPARE(songdata_MakeTextAlphabet(text.constData(), text.size(), out.data(), rule,
                                       SongTextForm::Windows1252),
             0);
    QCOMPARE(out.left(alphabet.size() + 1), alphabet + '\0');

    // A UTF-16 text is handed on unchanged.
    out.fill('\0');
    // fromLatin1 maps each byte to the unit of the same value, so 0x80 becomes U+0080, not the
    // euro sign.
    const QByteArray units = wide(QString::fromLatin1(text));
    QCOMPARE(songdata_MakeTextInitials(units.constData(), units.size(), out.data(), rule,
                                       SongTextForm::Utf16),
             0);
    // With Utf16 the call must give exactly what songdata_MakeInitials gives for the same units,
    // including under the byte rule.
    QCOMPARE(resultText(out.constData(), rule == INITIALS_RULE_BYTES),
             ::initials(units, units.size(), rule));
}

QTEST_APPLESS_MAIN(TestInitials)
#include "test_initials.moc"
