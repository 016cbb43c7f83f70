#pragma once

#include <knotfit/FitCallback.h>
#include <knotfit/GeneralCurveFitter.h>
#include <knotfit/PlanarCurveFitter.h>
#include <knotfit/SpatialCurveFitter.h>
#include <knotfit/SurfaceFitter.h>
