// The decoder and encoder bound to the main panel.
#pragma once

// Decodes buff into the main panel; 0 when every control was updated, 1 when rejected.
int GetBIOSinfo();
// Writes every editable control into buff and restores the checksum (only while buff
// holds a decoded image).
void SetBIOSinfo();

int ChangeCoreClk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ChgMemClk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ChangeInfo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
