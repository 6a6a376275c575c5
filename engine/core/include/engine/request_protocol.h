#pragma once
// Request, read-merge and write protocol: a request is completed for every
// selected device, sent with at most eight answers outstanding, and the
// answers are collected (write: any device accepted; single read: the first
// good answer; merged read: one answer by the record's key, marked with
// Steu | 0x0F00 when the devices disagree).
//
// A good answer: received whole, from our network, status nibble 0 and the
// request's record ID. An answer from a device that owes none, or about
// another record ID than the one asked for, is stale (a scale that sent an
// answer twice): it is dropped and the wait goes on. Any other bad answer is
// counted (the loops still count it down) but never kept, merged or handed on.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/merge_key.h"
#include "records/telegram.h"

namespace engine {

inline constexpr int kMaxOutstanding = 8;
inline constexpr std::uint16_t kMergeDisagree = 0x0F00;

struct Engine;

// Request source and answer sink the write loop uses; RememberRequest
// installs the defaults (copy the remembered request / clear the
// write-pending flag).
using RequestSource = records::Telegram& (*)(Engine& e, records::Telegram& buffer, int place);
using AnswerSink = void (*)(Engine& e, const records::Telegram& answer);

struct ProtocolState {
    records::Telegram answer;  // the answer every receive lands in
    records::Telegram remembered;
    RequestSource source = nullptr;
    AnswerSink sink = nullptr;
    std::uint8_t writePending = 0;  // cleared by the default answer sink
    bool keepDepartment = false;    // the ticket journal reader keeps the request's department
    // The devices (node IDs) that owed an answer when the latest window's
    // wait ran out, as "2, 5"; empty when every one answered.
    std::string silent;
};

int SendToTarget(Engine& e, records::Telegram& request, int place);
int VerteileDaten(Engine& e, const records::Telegram& request);
void RememberRequest(Engine& e, const records::Telegram& request);
int RememberAndWrite(Engine& e, const records::Telegram& request);
int SLeseDaten(Engine& e, records::Telegram& request, records::Telegram& out);
int VLeseDaten(Engine& e, records::Telegram& request, records::Telegram& out);
int LeseDaten(Engine& e, records::Telegram& request, records::Telegram& out, int mode);

// The key table and its comparison are the records library's, shared with
// the simulator's ordering of a scale's records.
using records::CompareKind;
using records::MergeKeyInfo;
// The key of the request's record ID in the attribute table `kenIds`.
MergeKeyInfo MergeKey(std::string_view kenIds, const records::Telegram& request);
// 0 equal, 1 candidate smaller, 2 candidate larger.
int CompareKeys(const std::uint8_t* best, const std::uint8_t* candidate, int length, CompareKind kind);
// Whether `next` lies beyond `from` by the key: a larger key, or, for a
// record without a key, another record.
bool KeyBeyond(const MergeKeyInfo& key, const records::Telegram& from, const records::Telegram& next);

}  // namespace engine
