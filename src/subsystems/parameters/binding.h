// The parameter record on the panels, both ways.
#pragma once

// Repairs the record, shows it on every panel, applies the availability rules
// and redraws what depends on the parameters.
void SetPanelValues();
// Copies every parameter control into the record (no range check) and refills thdArray.
void GetPanelValues();

// The tolerance edits as the tolerance mode stands: the sensor's tolerance (dimmed) under an
// automatic window, with a note of the tolerances SEND writes; otherwise the record's.
void ShowToleranceSource();
// The power slider dimmed under dynamic power, with a note of the power SEND writes.
void ShowPowerSource();
