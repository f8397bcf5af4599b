G28
; CONFIG_BLOCK_START
; layer_height = 0.2
; wall_loops = 2
; sparse_infill_density = 15%
; nozzle_diameter = 0.4
; filament_diameter = 1.75
; enable_support = 0
; top_shell_layers = 4
; bottom_shell_layers = 3
; compatible_printers = "A";"B"
; CONFIG_BLOCK_END
