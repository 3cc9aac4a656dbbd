// What Connect asks the camera for: the path of its current still picture, on every camera
// this program talks to.
#pragma once

inline constexpr char kSnapshotPath[] = "/cgi-bin/viewer/video.jpg";
