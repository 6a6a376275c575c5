/*
 * Recognises and builds the records that close a stream of answers, marked by kEndMark in the
 * first data byte.
 */
#include "records/read_all_stream.h"

namespace records {

namespace {

constexpr std::uint16_t kEndStatus = 0x1000;

}  // namespace

bool isEndRecord(const Telegram& answer) { return answer.Data[0] == kEndMark; }

Telegram scaleEndRecord(const Telegram& answerHeader) {
    Telegram end = answerHeader;
    end.Flag = 1;
    end.Data = {};
    end.Data[0] = kEndMark;
    end.Len = 1;
    return end;
}

Telegram engineEndRecord(const Telegram& request) {
    Telegram end = request;
    end.Flag = 1;
    // Or-ed in, so the request's other steu bits survive.
    end.Steu |= kEndStatus;
    end.Data[0] = kEndMark;
    return end;
}

}  // namespace records
