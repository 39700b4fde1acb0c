#pragma once

#include "common/DebugLog.h"
#include "dictation/WhisperTranscriber.h"
#include "platform/PlatformBackends.h"

#include <functional>
#include <memory>

// Everything the dictation pipeline needs: the desktop's services plus the recogniser. The
// coordinator takes ownership and hands each piece to the collaborator that uses it.
struct DictationBackends : PlatformBackends
{
    std::shared_ptr<const OneShotWhisperTranscriber> transcriber;
    // Recordings stay on disk after their transcription, for diagnosis.
    bool keepRecordings = DebugLog::isDebugLogOn();
    // Not a desktop service, but chosen by whoever builds the pipeline: tests shorten it.
    TranscriptionTimeLimit transcriptionTimeLimit;
    // Asked once a dictation's text is in, never while one is under way: a note for the
    // user (a faster model to try), or empty. Unset means none.
    std::function<QString()> afterDictationNote;

    static DictationBackends withDesktop(PlatformBackends desktop)
    {
        DictationBackends backends;
        static_cast<PlatformBackends&>(backends) = std::move(desktop);
        return backends;
    }
};
