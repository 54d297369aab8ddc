#!/usr/bin/python3
"""Frames per second of VTK's CPU volume mapper on render_bench's volume.

The yardstick for the CPU ray caster: vtkFixedPointVolumeRayCastMapper
draws the synthetic 512 x 512 x 400 CT that render_bench renders, at the
same sampling step, output size (512 x 512, one ray per pixel) and
thread counts, seen the same way (parallel projection at projection angle
30 degrees, the view fitted to the volume as render_bench fits it):
  - "MIP": maximum-intensity blending, step = half the smallest spacing;
  - "VRT bone": composite blending with shading, step 0.45 mm (the step of
    the caster's looks), an opacity ramp like the bone look's density
    (nothing below 200 HU, full at about 930 HU).
The first frames build the mapper's tables and are left out; the best of
three runs is shown, as render_bench does.

Running it (on demand, nothing builds or installs it):
    apt-get install python3-vtk9          # Debian's VTK 9 for the system python
    build/bench/render_bench --write-volume /tmp/trunk.raw --threads 1,8
    xvfb-run -a /usr/bin/python3 bench/vtk_render_bench.py /tmp/trunk.raw --threads 1,8

render_bench writes the volume it renders as raw little-endian 32-bit
floats, x fastest (400 MB), so that both programs see the same voxels.
xvfb-run gives VTK's render window an X display; the volume is cast on
the CPU whatever the display's GL renderer.
"""

import argparse
import math
import time

import vtk

SIZE = (512, 512, 400)
SPACING = (0.78, 0.78, 1.0)
SIDE = 512
ANGLE = 30.0


def read_volume(path):
    reader = vtk.vtkImageReader2()
    reader.SetFileName(path)
    reader.SetFileDimensionality(3)
    reader.FileLowerLeftOn()  # rows in file order, not flipped
    reader.SetDataScalarTypeToFloat()
    reader.SetDataByteOrderToLittleEndian()
    reader.SetNumberOfScalarComponents(1)
    reader.SetDataExtent(0, SIZE[0] - 1, 0, SIZE[1] - 1, 0, SIZE[2] - 1)
    reader.SetDataSpacing(*SPACING)
    # The centre of the box at the origin, as the camera below expects.
    reader.SetDataOrigin(*[-(n - 1) * s / 2 for n, s in zip(SIZE, SPACING)])
    # VTK gets CT as its readers give it, 16-bit integers (the HU with the
    # fraction of the noise cut off): fed floats, the mapper rescales the
    # volume on one thread at every frame, which would flatter the caster.
    cast = vtk.vtkImageCast()
    cast.SetInputConnection(reader.GetOutputPort())
    cast.SetOutputScalarTypeToShort()
    cast.Update()
    return cast.GetOutput()


def view_height():
    """The world height of the image: render_bench's fit of the volume box."""
    a = math.radians(ANGLE)
    right = (math.cos(a), math.sin(a), 0.0)
    width = height = 1.0
    half = [n * s / 2 for n, s in zip(SIZE, SPACING)]
    for sx in (-1, 1):
        for sy in (-1, 1):
            for sz in (-1, 1):
                d = (sx * half[0], sy * half[1], sz * half[2])
                width = max(width, 2 * abs(sum(r * c for r, c in zip(right, d))),
                            2 * math.hypot(d[0], d[1]))
                height = max(height, 2 * abs(d[2]))
    return max(width, height) * 1.06


def mip_property():
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(300 - 1000, 0, 0, 0)  # window 2000 at level 300
    colour.AddRGBPoint(300 + 1000, 1, 1, 1)
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(-2000, 1)
    opacity.AddPoint(4000, 1)
    p = vtk.vtkVolumeProperty()
    p.SetColor(colour)
    p.SetScalarOpacity(opacity)
    p.SetInterpolationTypeToLinear()
    p.ShadeOff()
    return p


def bone_property():
    # The bone look: density 0.58 * smoothstep(v / 0.56), v the window
    # position in (1300, 850); VTK's opacity is per unit of distance.
    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(-2000, 0)
    opacity.AddPoint(200, 0)
    for k in range(1, 9):
        c = k / 8
        v = 0.56 * c
        density = 0.58 * (3 * c * c - 2 * c * c * c)
        opacity.AddPoint(200 + 1300 * v, 1 - math.exp(-density))
    opacity.AddPoint(4000, 1 - math.exp(-0.58))
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(200, 0.70, 0.60, 0.50)
    colour.AddRGBPoint(1500, 0.96, 0.95, 0.89)
    p = vtk.vtkVolumeProperty()
    p.SetColor(colour)
    p.SetScalarOpacity(opacity)
    p.SetInterpolationTypeToLinear()
    p.ShadeOn()
    p.SetAmbient(0.25)
    p.SetDiffuse(0.6)
    p.SetSpecular(0.32)
    p.SetSpecularPower(24)
    return p


def frames_per_second(window, seconds):
    window.Render()  # warm-up: tables, gradients, space-leaping ranges
    window.Render()
    best_wall = best_processor = 0.0
    for _ in range(3):
        frames = 0
        start = time.perf_counter()
        processor = time.process_time()
        while True:
            window.Render()
            frames += 1
            if time.perf_counter() - start >= seconds / 3:
                break
        best_wall = max(best_wall, frames / (time.perf_counter() - start))
        best_processor = max(best_processor, frames / (time.process_time() - processor))
    return best_wall, best_processor


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("volume", help="the raw volume written by render_bench --write-volume")
    parser.add_argument("--threads", default="1,8", help="thread counts, comma-separated")
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--pictures", metavar="PREFIX",
                        help="also write the last frames as PREFIX-mip.png and PREFIX-composite.png")
    args = parser.parse_args()

    image = read_volume(args.volume)
    print("VTK %s, vtkFixedPointVolumeRayCastMapper; volume %d x %d x %d; image %d x %d"
          % (vtk.vtkVersion.GetVTKVersion(), *SIZE, SIDE, SIDE))

    a = math.radians(ANGLE)
    normal = (-math.sin(a), math.cos(a), 0.0)  # right x down, into the scene

    # One window for every run (a second X window of the process may fail).
    renderer = vtk.vtkRenderer()
    camera = renderer.GetActiveCamera()
    camera.ParallelProjectionOn()
    camera.SetFocalPoint(0, 0, 0)
    camera.SetPosition(*[-1000 * n for n in normal])
    camera.SetViewUp(0, 0, 1)
    camera.SetParallelScale(view_height() / 2)
    window = vtk.vtkRenderWindow()
    window.SetSize(SIDE, SIDE)
    window.AddRenderer(renderer)
    window.SetOffScreenRendering(1)

    for name, blend, prop, step in (("MIP", "mip", mip_property(), min(SPACING) * 0.5),
                                    ("VRT bone", "composite", bone_property(), 0.45)):
        for threads in [int(t) for t in args.threads.split(",")]:
            vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(threads)
            mapper = vtk.vtkFixedPointVolumeRayCastMapper()
            mapper.SetInputData(image)
            mapper.SetNumberOfThreads(threads)
            mapper.SetAutoAdjustSampleDistances(0)
            mapper.SetLockSampleDistanceToInputSpacing(0)
            mapper.SetSampleDistance(step)
            mapper.SetImageSampleDistance(1.0)
            if blend == "mip":
                mapper.SetBlendModeToMaximumIntensity()
            else:
                mapper.SetBlendModeToComposite()
            volume = vtk.vtkVolume()
            volume.SetMapper(mapper)
            volume.SetProperty(prop)
            renderer.RemoveAllViewProps()
            renderer.AddVolume(volume)
            renderer.ResetCameraClippingRange()

            wall, processor = frames_per_second(window, args.seconds)
            line = "%-9s %2d thread%s: %6.2f frames/s   (step %.3f mm)" % (
                name, threads, " " if threads == 1 else "s", wall, step)
            if threads == 1:
                line += "  (%.2f per second of processor time)" % processor
            print(line, flush=True)
            if args.pictures:
                grab = vtk.vtkWindowToImageFilter()
                grab.SetInput(window)
                grab.Update()
                png = vtk.vtkPNGWriter()
                png.SetFileName("%s-%s.png" % (args.pictures, blend))
                png.SetInputConnection(grab.GetOutputPort())
                png.Write()


if __name__ == "__main__":
    main()
