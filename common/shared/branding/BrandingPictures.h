// CBranding's picture loader over the drawing layer: a file of the installation's picture
// folders through LoadImageA, else the resource of the module this source is linked into (the
// deliverable's own table). Each deliverable installs it once at start-up.
#pragma once

void InstallBrandingPictureLoader();
