// The parameter record on the panels, both ways.
#pragma once

// Repairs the record, shows it on every panel, applies the availability rules
// and redraws what depends on the parameters.
void SetPanelValues();
// Copies every parameter control into the record (no range check) and refills thdArray.
void GetPanelValues();
