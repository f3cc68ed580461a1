/*
 * Builds the station in dependency order (front end, document, main window, PDF maker) and takes
 * it down in reverse, detaching the front end before the frame is destroyed.
 */
#include "GuiStation.h"

#include "GuiFrontEnd.h"
#include "MORADoc.h"
#include "MainFrame.h"
#include "ReportPdf.h"

CGuiStation::CGuiStation(const IClock& clock, std::string workFolder)
    : m_frontEnd(std::make_unique<CGuiFrontEnd>()) {
    m_doc = std::make_unique<CMORADoc>(*m_frontEnd, clock, std::move(workFolder));
    // Texts reported before the frame exists are queued and replayed at the second Attach.
    m_frontEnd->Attach(m_doc.get(), nullptr);
    m_frame = std::make_unique<CMainFrame>(*m_doc, *m_frontEnd);
    m_frontEnd->Attach(m_doc.get(), m_frame.get());
    m_pdfMaker = std::make_unique<CReportPdfMaker>();
    m_doc->MonthlyReports().SetPdfMaker(m_pdfMaker.get());
}

CGuiStation::~CGuiStation() {
    // The windows go first and stop the core; then nothing may reach the window any more.
    m_frame->CloseWithoutAsking();
    m_frontEnd->Attach(nullptr, nullptr);
    m_frame.reset();
    m_doc->MonthlyReports().SetPdfMaker(nullptr);
    m_doc.reset();
}

bool CGuiStation::Start() {
    if (!m_doc->Start()) {
        return false;
    }
    m_frame->StationStarted();
    m_frame->show();
    return true;
}
