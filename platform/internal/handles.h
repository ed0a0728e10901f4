// The table of kernel object handles (files, finds, mappings, processes ...)
// and the fixed local blocks that some calls hand out.
#pragma once

#include <memory>

#include "winplat/windef.h"

namespace winplat {

enum class ObjKind { File, Find, Mapping, Process, Thread, Token };
struct KObject {
    virtual ~KObject() = default;
    virtual ObjKind kind() const = 0;
};
HANDLE AddHandle(std::shared_ptr<KObject> object);
std::shared_ptr<KObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupAs(HANDLE h, ObjKind kind) {
    auto o = LookupHandle(h);
    if (!o || o->kind() != kind) return nullptr;
    return std::static_pointer_cast<T>(o);
}
bool RemoveHandle(HANDLE h);

// LocalAlloc's fixed blocks: output of data protection and the like.
void* LocalAllocFixed(SIZE_T bytes, bool zero);

}  // namespace winplat
