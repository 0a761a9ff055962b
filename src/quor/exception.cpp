/*
 * Shortens a compiler signature to a readable function name for exceptions. The template bindings
 * are cut off the end first, then the parameter list, then the return type in front. What remains
 * has its template parameters replaced by the bound values and its comma spacing normalised. The
 * order matters, because each cut relies on the later parts of the text being gone already.
 */
#include "quor/exception.h"

#include <string>
#include <utility>
#include <vector>

namespace Quor {

namespace {

bool isIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Position of the last occurrence of "operator" ending exactly at end (exclusive), or npos.
bool endsWithOperatorKeyword(const std::string& s, size_t end)
{
    static const char kw[] = "operator";
    const size_t n = sizeof(kw) - 1;
    if (end < n || s.compare(end - n, n, kw) != 0)
        return false;
    // The keyword must be a whole word, so a name such as "myoperator" doesn't match.
    return end == n || !isIdentChar(s[end - n - 1]);
}

// Splits "T = int; int N = 4" into (name, value) pairs, respecting nested brackets.
std::vector<std::pair<std::string, std::string>> parseBindings(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A virtual ';' past the end closes the last item, so it needs no code of its own after
        // the loop.
        char c = i < text.size() ? text[i] : ';';
        if (c == '<' || c == '(' || c == '[' || c == '{')
            ++depth;
        else if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0)
            --depth;
        else if (c == ';' && depth == 0) {
            std::string item = text.substr(start, i - start);
            start = i + 1;
            size_t eq = item.find(" = ");
            if (eq == std::string::npos)
                continue;
            std::string lhs = item.substr(0, eq);
            std::string value = item.substr(eq + 3);
            // Takes the last identifier left of " = ", which drops a type in front: " int N = 4"
            // gives the pair N and 4.
            size_t e = lhs.size();
            while (e > 0 && !isIdentChar(lhs[e - 1]))
                --e;
            size_t b = e;
            while (b > 0 && isIdentChar(lhs[b - 1]))
                --b;
            if (b < e)
                out.emplace_back(lhs.substr(b, e - b), value);
        }
    }
    return out;
}

// Replaces whole identifiers of name by their bound values.
std::string substitute(const std::string& name, const std::vector<std::pair<std::string, std::string>>& bindings)
{
    if (bindings.empty())
        return name;
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        // Matches only at the start of an identifier, so binding T leaves "Type" alone. Inserted
        // values go straight to out and aren't scanned again, so a value that contains another
        // parameter's name stays as it is.
        if (isIdentChar(name[i]) && (i == 0 || !isIdentChar(name[i - 1]))) {
            size_t j = i;
            while (j < name.size() && isIdentChar(name[j]))
                ++j;
            std::string ident = name.substr(i, j - i);
            bool replaced = false;
            for (const auto& b : bindings) {
                if (b.first == ident) {
                    out += b.second;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out += ident;
            i = j;
        } else {
            out += name[i++];
        }
    }
    return out;
}

} // namespace

String QualifiedFunctionName(const char* prettyFunction)
{
    if (!prettyFunction)
        return String("<unknown>");
    std::string s(prettyFunction);

    // Template bindings come last: " [with T = int; int N = 4]".
    std::vector<std::pair<std::string, std::string>> bindings;
    size_t with = s.rfind(" [with ");
    if (with != std::string::npos && !s.empty() && s.back() == ']') {
        // Skips the 7 characters of " [with " and the final ']': for " [with T = int]" the length
        // is 15 - 0 - 8 = 7, giving "T = int".
        bindings = parseBindings(s.substr(with + 7, s.size() - with - 8));
        s.erase(with);
    }

    // The parameter list is the last balanced "(...)".
    size_t close = s.rfind(')');
    size_t open = std::string::npos;
    if (close != std::string::npos) {
        int depth = 0;
        // Scans backwards and counts depth, so nested parentheses in a parameter type are passed
        // over: "void f(int (*)(char))" is cut right after "f". Testing before decrementing lets
        // the unsigned index reach 0 without wrapping.
        for (size_t i = close + 1; i-- > 0;) {
            if (s[i] == ')')
                ++depth;
            else if (s[i] == '(' && --depth == 0) {
                open = i;
                break;
            }
        }
    }
    // Cutting here also drops qualifiers after the list, such as a trailing "const".
    std::string head = open == std::string::npos ? s : s.substr(0, open);

    // The name starts after the last space outside brackets, except the space
    // that follows the keyword of a conversion operator.
    size_t begin = 0;
    int depth = 0;
    // In "T& Quor::Array<T, N>::Get" the space inside the angle brackets is at depth 1 and is
    // ignored; the one after "T&" is at depth 0 and ends the scan. Without such a space begin
    // stays 0 and the whole head is kept.
    for (size_t i = head.size(); i-- > 0;) {
        char c = head[i];
        if (c == '>' || c == ')' || c == ']')
            ++depth;
        else if ((c == '<' || c == '(' || c == '[') && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            if (endsWithOperatorKeyword(head, i))
                continue;
            begin = i + 1;
            break;
        }
    }
    std::string name = substitute(head.substr(begin), bindings);

    // One consistent spelling: no space after the commas of argument lists.
    std::string compact;
    compact.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ' && i > 0 && name[i - 1] == ',')
            continue;
        compact += name[i];
    }
    if (compact.empty())
        return String("<unknown>");
    return String(compact.c_str(), static_cast<int>(compact.size()));
}

void raiseIndexOutOfBounds(const char* prettyFunction, int line)
{
    // Uses the signature and line passed in, so the exception reports those and not this helper.
    RaiseAt(IndexOutOfBoundsException(), prettyFunction, line);
}

} // namespace Quor
