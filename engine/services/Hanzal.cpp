/*
 * Turns names into index keys with a syllable table that is read from a resource on first use and
 * shared afterwards. convert2Pinyin() looks at the first character alone and calls convert() when
 * that lies beyond Latin-1.
 */
#include "engine/services/Hanzal.h"

#include <QString>
#include <QVector>

#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"

namespace zavrel::engine {

namespace {

// firstRow holds indexes into syllables, so rows may be appended but not reordered.
struct Table {
    std::vector<QString> syllables;
    std::unordered_map<char32_t, size_t> firstRow; // character -> its first row in table order
};

const Table& table() {
    static Table t;
    static std::once_flag once;
    // Runs once even with concurrent callers; a missing file is therefore not retried, and
    // convert() then leaves characters unread.
    std::call_once(once, [] {
        const std::string path = foundation::resourcePath("Hanzal.txt");
        std::ifstream in(path);
        if (!in) {
            tsk_system_log(
                "Hanzal///: the pinyin table Hanzal.txt is missing; Chinese names file under themselves\n");
            return;
        }
        std::string line;
        while (std::getline(in, line)) {
            // A line is a syllable, a tab and its characters; lines without a tab are skipped.
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const size_t row = t.syllables.size();
            t.syllables.push_back(QString::fromStdString(line.substr(0, tab)));
            // emplace() keeps an existing entry, so a character listed in rows 3 and 9 stays with
            // row 3.
            for (char32_t c : QString::fromStdString(line.substr(tab + 1)).toUcs4())
                t.firstRow.emplace(c, row);
        }
    });
    return t;
}

} // namespace

std::string Hanzal::convert(const std::string& text) {
    const Table& t = table();
    QString out;
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        auto it = t.firstRow.find(c);
        if (it != t.firstRow.end())
            out += t.syllables[it->second];
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out.toUpper().toStdString();
}

// "bob" gives "B" and "7up" gives "~", because digits sort before "A".
std::string Hanzal::convert2Pinyin(const std::string& name) {
    if (name.empty()) return {};
    const QString text = QString::fromStdString(name);
    if (text.isEmpty()) return {};
    const QChar first = text.at(0);
    QString key;
    if (first.isSurrogate()) {
        key = "~"; // outside the basic plane: no reading
    } else if (first.unicode() <= 0xFF) {
        key = QString(first).toUpper();
    } else {
        const QString converted = QString::fromStdString(convert(QString(first).toStdString()));
        key = converted.isEmpty() ? QString("~") : QString(converted.at(0)).toUpper();
    }
    if (key < QLatin1String("A") || (key > QLatin1String("Z") && key < QLatin1String("~"))) key = "~";
    return key.toStdString();
}

} // namespace zavrel::engine
