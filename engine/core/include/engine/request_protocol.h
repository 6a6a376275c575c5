#pragma once
// Request, read-merge and write protocol: a request is completed for every
// selected device, sent with at most eight answers outstanding, and the
// answers are collected (write: any device accepted; single read: the first
// good answer; merged read: one answer by the record's key, marked with
// Steu | 0x0F00 when the devices disagree).
//
// A good answer: received whole, from our network, status nibble 0 and the
// request's record ID. Anything else is a bad answer; it is counted (the
// loops still count it down) but never kept, merged or handed on.
#include <cstdint>

#include "records/telegram.h"

namespace engine {

inline constexpr int kMaxOutstanding = 8;
inline constexpr std::uint16_t kMergeDisagree = 0x0F00;

// The answer every receive lands in.
records::Telegram& AnswerBuffer();

// Request source and answer sink the write loop uses; RememberRequest
// installs the defaults (copy the remembered request / clear the
// write-pending flag).
using RequestSource = records::Telegram& (*)(records::Telegram& buffer, int place);
using AnswerSink = void (*)(const records::Telegram& answer);
void SetRequestSource(RequestSource source);
void SetAnswerSink(AnswerSink sink);
// The ticket journal reader keeps the request's department when set.
void SetKeepDepartment(bool keep);
// Cleared by the default answer sink.
std::uint8_t& WritePending();

int SendToTarget(records::Telegram& request, int place);
int VerteileDaten(const records::Telegram& request);
void RememberRequest(const records::Telegram& request);
int RememberAndWrite(const records::Telegram& request);
int SLeseDaten(records::Telegram& request, records::Telegram& out);
int VLeseDaten(records::Telegram& request, records::Telegram& out);
int LeseDaten(records::Telegram& request, records::Telegram& out, int mode);

enum class CompareKind { Numeric, Bytes, DateTime };
struct MergeKeyInfo {
    int length = 0;
    int offset = 0;
    CompareKind kind = CompareKind::Bytes;
};
MergeKeyInfo MergeKey(const records::Telegram& request);
// 0 equal, 1 candidate smaller, 2 candidate larger.
int CompareKeys(const std::uint8_t* best, const std::uint8_t* candidate, int length, CompareKind kind);

}  // namespace engine
