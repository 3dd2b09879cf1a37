// What an operator types: a time for the ledger's filters (parseUserTime) and a --ledger location.
// Beyond not crashing, checks:
// - a time that reads is a timeUtc (YYYY-MM-DDTHH:MM:SS.mmmZ); a date alone ends no earlier than
//   it starts, and a text with a time of day is the same moment either way; in several of the
//   world's zones, with daylight saving at midnight, half-hour offsets and a day that was skipped;
// - a location that carries a password in any spelling libpq accepts is refused: whenever libpq's
//   own PQconninfoParse finds a password word with a value, or the text is a URI with
//   user:password@, locationSecretProblem says why;
// - the refusal never repeats the password: the same location with other passwords is refused in
//   the same words, and, for a text libpq cannot read, no value given to a word that reads as a
//   password once its %XX escapes are decoded is repeated.
// Input: byte 0 even: a time, byte 1 picks the zone, the rest is the text; odd: a location (the
// rest, up to a zero byte: neither a command line nor the settings file can carry one).

#include "ledger/event_fields.h"
#include "ledger/ledger.h"
#include "ledger/tlog_digest.h"

#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orv::ledger;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "user_input_fuzz: %s\n", what);
        std::abort();
    }
}

constexpr std::array<const char*, 8> kZones{
    "UTC0",
    "Europe/Berlin",
    "America/Sao_Paulo",   // daylight saving began at midnight: some days had no 00:00
    "Asia/Shanghai",
    "Pacific/Apia",        // skipped 2011-12-30 entirely
    "America/St_Johns",    // a half-hour offset
    "Australia/Lord_Howe", // daylight saving of half an hour
    "Asia/Kathmandu",      // a 45-minute offset
};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

void checkTime(std::uint8_t zone, std::string_view text)
{
    static int current = -1;
    if (current != zone % static_cast<int>(kZones.size())) {
        current = zone % static_cast<int>(kZones.size());
        setenv("TZ", kZones[static_cast<std::size_t>(current)], 1);
        tzset();
    }
    const std::optional<std::string> start = parseUserTime(text, DateOnly::StartOfDay);
    const std::optional<std::string> end = parseUserTime(text, DateOnly::EndOfDay);
    check(!start || detail::isUtcTimeText(*start), "a start that is no timeUtc");
    check(!end || detail::isUtcTimeText(*end), "an end that is no timeUtc");
    if (start && end) {
        if (*end < *start) {
            std::fprintf(stderr, "user_input_fuzz: %s: %s .. %s\n", kZones[static_cast<std::size_t>(current)],
                         start->c_str(), end->c_str());
        }
        check(*end >= *start, "a day that ends before it starts");
        check(*start == *end || trimmed(text).size() == 10, "a time of day that reads as two moments");
    }
}

// The refusal of a location libpq cannot read that may hold a password: it repeats nothing of it.
constexpr std::string_view kUnreadable = "not a valid PostgreSQL location: libpq cannot read it (and it may hold a "
                                         "password, so it is not repeated here)";

struct ConninfoFree
{
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

// %XX escapes decoded as a URI's would be, letters in lower case.
std::string decodedLower(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && detail::hexDigit(text[i + 1]) >= 0 && detail::hexDigit(text[i + 2]) >= 0) {
            c = static_cast<char>(detail::hexDigit(text[i + 1]) * 16 + detail::hexDigit(text[i + 2]));
            i += 2;
        }
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

bool wordEnd(char c)
{
    return c == '&' || c == '?' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The values given to a word that reads as a password ("password=...", "?%70assword=..."), as
// they stand in the text, when they are long enough to be told from the message's own words.
std::vector<std::string_view> passwordValues(std::string_view text)
{
    std::vector<std::string_view> values;
    for (std::size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
        std::size_t from = eq;
        while (from > 0 && !wordEnd(text[from - 1])) {
            --from;
        }
        if (decodedLower(text.substr(from, eq - from)).find("password") == std::string::npos) {
            continue;
        }
        std::size_t to = eq + 1;
        while (to < text.size() && !wordEnd(text[to])) {
            ++to;
        }
        if (to - eq - 1 >= 8) {
            values.push_back(text.substr(eq + 1, to - eq - 1));
        }
    }
    return values;
}

// "postgresql://user:secret@host": as libpq reads it, the first '@' before any '/' ends the
// credentials, and the first ':' in them starts the password.
std::optional<std::string_view> uriPassword(std::string_view text)
{
    for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (text.starts_with(scheme)) {
            std::string_view rest = text.substr(scheme.size());
            rest = rest.substr(0, rest.find('/'));
            const std::size_t at = rest.find('@');
            if (at == std::string_view::npos) {
                return std::nullopt;
            }
            const std::size_t colon = rest.substr(0, at).find(':');
            if (colon == std::string_view::npos || colon + 1 == at) {
                return std::nullopt;
            }
            return rest.substr(colon + 1, at - colon - 1);
        }
    }
    return std::nullopt;
}

// The parsed words written back as "keyword='value' ...", each password given another value
// (one more character).
std::string withOtherPasswords(const PQconninfoOption* options)
{
    std::string text;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) {
            continue;
        }
        std::string value = o->val;
        if (std::string_view(o->keyword).find("password") != std::string_view::npos ||
            (o->dispchar && std::string_view(o->dispchar).find('*') != std::string_view::npos)) {
            value += 'x';
        }
        text += std::string(text.empty() ? "" : " ") + o->keyword + "='";
        for (const char c : value) {
            if (c == '\\' || c == '\'') {
                text += '\\';
            }
            text += c;
        }
        text += '\'';
    }
    return text;
}

void checkLocation(const std::string& location)
{
    const std::string problem = locationSecretProblem(location);
    if (!isPostgresLocation(location)) {
        check(problem.empty(), "a file path with a problem of a PostgreSQL location");
    }

    char* message = nullptr;
    const std::unique_ptr<PQconninfoOption, ConninfoFree> options(PQconninfoParse(location.c_str(), &message));
    PQfreemem(message);
    if (options) {
        std::string password;
        for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
            if (o->val && o->val[0] && std::string_view(o->keyword).find("password") != std::string_view::npos) {
                password = o->val;
            }
        }
        if (!password.empty()) {
            if (problem.empty()) {
                std::fprintf(stderr, "user_input_fuzz: libpq finds the password \"%s\"\n", password.c_str());
            }
            check(!problem.empty(), "a location with a password is not refused");
            // The same location with other passwords is refused in the same words: whatever the
            // refusal shows, it shows for the location's other values, never for its password.
            const std::string otherPasswords = withOtherPasswords(options.get());
            const std::string otherProblem = locationSecretProblem(otherPasswords);
            if (otherProblem != problem) {
                std::fprintf(stderr, "user_input_fuzz: \"%s\"\nand with other passwords \"%s\"\n", problem.c_str(),
                             otherProblem.c_str());
            }
            check(otherProblem == problem, "the refusal repeats the password");
        }
    } else if (isPostgresLocation(location)) {
        check(!problem.empty(), "a PostgreSQL location libpq cannot read is not refused");
        for (const std::string_view value : passwordValues(location)) {
            if (problem != kUnreadable && problem.find(value) != std::string::npos) {
                std::fprintf(stderr, "user_input_fuzz: the refusal \"%s\" repeats \"%.*s\"\n", problem.c_str(),
                             static_cast<int>(value.size()), value.data());
                check(false, "the refusal of a location libpq cannot read repeats its password");
            }
        }
    }
    if (const auto secret = uriPassword(location)) {
        check(!problem.empty(), "a URI with user:password@ is not refused");
        check(options || secret->size() < 8 || problem == kUnreadable || problem.find(*secret) == std::string::npos,
              "the refusal of a URI libpq cannot read repeats its password");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        checkTime(data[1], rest.substr(1));
    } else {
        checkLocation(std::string(rest.substr(0, rest.find('\0'))));
    }
    return 0;
}
