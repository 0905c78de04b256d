// Reading one parameter set from the sensor.
#pragma once

void PushGET(unsigned short target, unsigned short setIndex);
