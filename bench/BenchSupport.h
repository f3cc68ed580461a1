#pragma once

#include "FrontEnd.h"
#include "MsgSink.h"

#include <cstdio>
#include <string>

// A front end for benchmarks: a message box would mean the run measured an error, so it is
// printed; everything else is dropped.
class CQuietFrontEnd : public IFrontEnd {
public:
    EResult MessageBox(const std::string& text, EButtons, EIcon, int) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
        return EResult::Ok;
    }
    void SetPaneText(int, const std::string&) override {}
    void AddSystemInfo(const std::string&, bool) override {}
    void Beep(EBeep) override {}
};

class CNullSink : public IMsgSink {
public:
    void PutMsg(MsgPtr) override {}
};
