// The threshold curve stored in the sensor.
#pragma once

int GetEEThreshold();
