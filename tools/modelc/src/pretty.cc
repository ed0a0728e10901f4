// Prints a description the way the sample models are written: small records
// and short number lists on one line, long number lists sixteen to a line.
#include <string>

#include "codec.h"

namespace modelc {
namespace {

// Lays out a JSON tree as text by recursion, choosing the most compact form that suits each value.
// Emit first tries one line for flat values, then rows of sixteen for scalar lists, then one child
// per line, indented two further. Flat and IsNumberList make the choice, OneLine and Scalar
// produce the text, and Pretty adds the final newline.
constexpr size_t kWidth = 110;

// Non-ASCII characters are written as they are, and invalid UTF-8 is replaced instead of making
// dump throw.
std::string Scalar(const Json& v) {
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Strings count as numbers here because a description may write a number as "0x7b". An empty list
// passes too.
bool IsNumberList(const Json& v) {
    if (!v.is_array()) return false;
    for (const Json& e : v)
        if (!e.is_number() && !e.is_string()) return false;
    return true;
}

// Objects of scalars (and short number lists), tuples of numbers.
bool Flat(const Json& v) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const Json& x = it.value();
            if (x.is_object()) return false;
            // A ninth element, or a list inside the list, makes the whole object go over several
            // lines.
            if (x.is_array() && !(IsNumberList(x) && x.size() <= 8)) return false;
        }
        return true;
    }
    return IsNumberList(v);
}

std::string OneLine(const Json& v) {
    if (v.is_object()) {
        std::string s = "{";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) s += ", ";
            first = false;
            s += Scalar(Json(it.key())) + ": " + OneLine(it.value());
        }
        return s + "}";
    }
    if (v.is_array()) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + OneLine(v[i]);
        return s + "]";
    }
    return Scalar(v);
}

void Emit(const Json& v, size_t indent, std::string& out) {
    std::string pad(indent, ' ');
    if ((v.is_object() || v.is_array()) && v.empty()) {
        out += v.is_object() ? "{}" : "[]";
        return;
    }
    if (Flat(v)) {
        std::string one = OneLine(v);
        // Only the indent and the value are measured; a key already written before the value is
        // not.
        if (one.size() + indent < kWidth) {
            out += one;
            return;
        }
    }
    if (IsNumberList(v)) {
        out += "[\n";
        // Forty numbers give rows of 16, 16 and 8; the last row starts at 32, and since 32 + 16 is
        // not below 40 it gets no comma.
        for (size_t i = 0; i < v.size(); i += 16) {
            out += pad + "  ";
            for (size_t k = i; k < v.size() && k < i + 16; ++k)
                out += (k > i ? ", " : "") + Scalar(v[k]);
            out += i + 16 < v.size() ? ",\n" : "\n";
        }
        out += pad + "]";
        return;
    }
    if (v.is_array()) {
        bool tuples = true;
        // Lists of tuples such as [[1, 2], [3, 4]] are not Flat, so they get their own try at one
        // line.
        for (const Json& e : v) tuples = tuples && IsNumberList(e);
        if (tuples) {
            std::string one = OneLine(v);
            if (one.size() + indent < kWidth) {
                out += one;
                return;
            }
        }
        out += "[\n";
        for (size_t i = 0; i < v.size(); ++i) {
            out += pad + "  ";
            Emit(v[i], indent + 2, out);
            out += i + 1 < v.size() ? ",\n" : "\n";
        }
        out += pad + "]";
        return;
    }
    if (v.is_object()) {
        out += "{\n";
        size_t i = 0;
        for (auto it = v.begin(); it != v.end(); ++it, ++i) {
            out += pad + "  " + Scalar(Json(it.key())) + ": ";
            Emit(it.value(), indent + 2, out);
            out += i + 1 < v.size() ? ",\n" : "\n";
        }
        out += pad + "}";
        return;
    }
    out += Scalar(v);
}

}  // namespace

std::string Pretty(const Json& description) {
    std::string out;
    Emit(description, 0, out);
    out += "\n";
    return out;
}

}  // namespace modelc
