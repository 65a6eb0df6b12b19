#include "csv.h"

#include <QTextCodec>

namespace catalog {

namespace {

// The line (from 1) of the first byte that is not part of a UTF-8 sequence;
// 0 when every byte is.
int firstInvalidUtf8Line(const QByteArray &bytes) {
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState whole;
    codec->toUnicode(bytes.constData(), bytes.size(), &whole);
    if (whole.invalidChars == 0 && whole.remainingChars == 0)
        return 0;
    int line = 1, start = 0;
    for (int i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n')
            continue;
        QTextCodec::ConverterState state;
        codec->toUnicode(bytes.constData() + start, i - start, &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return line;
        ++line;
        start = i + 1;
    }
    return 0;
}

} // namespace

CsvDocument readCsv(const QByteArray &input) {
    CsvDocument doc;
    QByteArray bytes = input;
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, 3);
    if (const int bad = firstInvalidUtf8Line(bytes)) {
        doc.ok = false;
        doc.errorLine = bad;
        doc.error = QStringLiteral("the text is not UTF-8 (save the sheet as \"CSV UTF-8\")");
        return doc;
    }
    const QString text = QString::fromUtf8(bytes);
    const int n = text.size();

    int line = 1;
    CsvRecord record;
    record.line = 1;
    QString field;
    bool fieldQuoted = false;
    const auto endRecord = [&]() {
        record.fields << field;
        // A blank line is no record.
        if (!(record.fields.size() == 1 && record.fields[0].isEmpty() && !fieldQuoted))
            doc.records.push_back(record);
        record = CsvRecord();
        field.clear();
        fieldQuoted = false;
    };

    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('"') && field.isEmpty() && !fieldQuoted) {
            // A quoted field: up to the quote that is not doubled.
            fieldQuoted = true;
            const int openedOn = line;
            ++i;
            for (;;) {
                if (i >= n) {
                    doc.ok = false;
                    doc.errorLine = openedOn;
                    doc.error = QStringLiteral("a quoted field is never closed");
                    return doc;
                }
                const QChar q = text[i];
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (q == QLatin1Char('\n'))
                    ++line;
                // A line break inside a field is kept as LF whichever end it had.
                if (q == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
                    ++i;
                    continue;
                }
                field += q;
                ++i;
            }
            if (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r') &&
                text[i] != QLatin1Char('\n')) {
                doc.ok = false;
                doc.errorLine = line;
                doc.error = QStringLiteral("text after the closing quote of a field");
                return doc;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            record.fields << field;
            field.clear();
            fieldQuoted = false;
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            i += c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n') ? 2 : 1;
            endRecord();
            ++line;
            record.line = line;
        } else {
            field += c;
            ++i;
        }
    }
    if (!field.isEmpty() || fieldQuoted || !record.fields.isEmpty())
        endRecord();
    return doc;
}

QByteArray csvField(const QByteArray &field) {
    const bool needsQuotes = field.contains(',') || field.contains('"') || field.contains('\n') ||
                             field.contains('\r') || field.startsWith(' ') || field.endsWith(' ');
    if (!needsQuotes)
        return field;
    QByteArray quoted = field;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace catalog
