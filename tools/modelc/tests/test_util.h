// Helpers shared by the model compiler tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec.h"

namespace modelc::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline Json LoadModel(const std::string& file) {
    return Json::parse(ReadText(std::string(DRV_SOURCE_DIR) + "/models/" + file));
}

inline const std::vector<std::string>& SampleModels() {
    static const std::vector<std::string> models = {"lx4535.json", "lxc4530.json", "lx3020.json"};
    return models;
}

// A description value as a number: integers, or "0x..." texts.
inline bool AsNumber(const Json& v, int64_t* out) {
    if (v.is_number_integer()) {
        *out = v.get<int64_t>();
        return true;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            *out = static_cast<int64_t>(std::stoull(s.substr(2), nullptr, 16));
            return true;
        }
    }
    return false;
}

// Every value of `dump` equals the same path of `source` (a value the source
// leaves out counts as 0, "" or an empty list). With `complete`, every field of
// the source must also appear in the dump. Differences are appended to errors.
inline void CompareValues(const Json& dump, const Json* source, const std::string& path,
                          bool complete, std::vector<std::string>* errors) {
    if (dump.is_object()) {
        for (auto it = dump.begin(); it != dump.end(); ++it) {
            const Json* s = nullptr;
            if (source && source->is_object()) {
                auto f = source->find(it.key());
                if (f != source->end()) s = &*f;
            }
            CompareValues(it.value(), s, path + "." + it.key(), complete, errors);
        }
        if (complete && source && source->is_object()) {
            for (auto it = source->begin(); it != source->end(); ++it)
                if (it.key() != "comment" && dump.find(it.key()) == dump.end())
                    errors->push_back(path + "." + it.key() + ": missing from the dump");
        }
        return;
    }
    if (dump.is_array() && !source) {
        // A fixed-size list the source leaves out holds zeros.
        for (size_t i = 0; i < dump.size(); ++i)
            CompareValues(dump[i], nullptr, path + "[" + std::to_string(i) + "]", complete, errors);
        return;
    }
    if (dump.is_array()) {
        size_t n = source && source->is_array() ? source->size() : 0;
        if (dump.size() != n) {
            errors->push_back(path + ": " + std::to_string(dump.size()) + " entries, source has " +
                              std::to_string(n));
            return;
        }
        for (size_t i = 0; i < n; ++i)
            CompareValues(dump[i], &(*source)[i], path + "[" + std::to_string(i) + "]", complete,
                          errors);
        return;
    }
    if (dump.is_string()) {
        std::string want =
            source && source->is_string() ? source->get<std::string>() : std::string();
        if (dump.get<std::string>() != want)
            errors->push_back(path + ": \"" + dump.get<std::string>() + "\", source \"" + want +
                              "\"");
        return;
    }
    int64_t got = 0, want = 0;
    AsNumber(dump, &got);
    if (source) AsNumber(*source, &want);
    if (got != want)
        errors->push_back(path + ": " + std::to_string(got) + ", source " + std::to_string(want));
}

}  // namespace modelc::test
