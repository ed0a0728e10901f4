// One model question: the two-pass call of the model library's query (size
// probe, then a zero-filled global block) behind a small object that fetches on
// first use, keeps the answer until it is destroyed and remembers the error of
// the fetch. Also the UI library's ANSI conversion and folder-chain helper.
#pragma once

#include "core/byte_reader.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

class ModelSpecQuery {
  public:
    // index 0 asks for all records, another value for the record of that key.
    // A null binding never fetches: every accessor answers with 127.
    ModelSpecQuery(const ModelBinding* binding, WORD infoId, WORD index, DWORD selector);
    ~ModelSpecQuery();
    ModelSpecQuery(const ModelSpecQuery&) = delete;
    ModelSpecQuery& operator=(const ModelSpecQuery&) = delete;

    // Fetch when needed; the thread's last error is then the fetch's result.
    DWORD GetCount();
    void* GetBuffer();
    // 87 without a count pointer (nothing fetched); else the fetch's result,
    // with *data null and *count 0 on error. The block stays the query's.
    DWORD GetData(void** data, DWORD* count);

    // A bounded view of the answer (empty after a failed fetch), so records
    // are read only inside the bytes the model library reported.
    drv::LeReader Reader();
    DWORD Size();
    DWORD lastError() const { return lastError_; }
    WORD index() const { return index_; }

  private:
    DWORD Fetch();
    void EnsureFetched();

    ModelInfoFunction* function_ = nullptr;
    void* data_ = nullptr;
    DWORD size_ = 0;
    DWORD count_ = 0;
    WORD infoId_;
    WORD index_;
    DWORD selector_;
    DWORD lastError_ = 0;
};

// Wide to ANSI (CP_ACP) into size bytes (below 1: the text's length plus one);
// the byte at size - 1 is always 0. Returns target.
char* ToNarrow(char* target, const WCHAR* text, int size);

// Creates a folder and every missing parent. TRUE when the folder exists
// afterwards as a folder.
BOOL CreateDirectoryTree(const WCHAR* path);

}  // namespace uispec
