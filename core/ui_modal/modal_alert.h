#pragma once
// The alert call's modal screen: the alert or language window over the current
// screen, drawn in modal frames until it is answered.
struct macibm_alert_content;

// Shows the window of the type (0 the language window, else the alert window) as
// the root over the "BE ADVISED" panel and returns once it is answered; types 4 and
// 5 stay on it. Ends early when the program is told to quit.
void MACIBM_run_modal_alert(const macibm_alert_content& content, unsigned type);

// Ends an open font batch and draws what the immediate stream and the toolkit's
// draw list still hold, so that the modal screen starts from a clean state.
void MACIBM_end_pending_drawing();

// Installs the modal route into the alert call and the window creation into the
// host's start-up; host_gui_install calls it.
void host_gui_install_alerts();
