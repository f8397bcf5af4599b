G28
G1 X0
; layer_height = 0.3
; wall_loops = 4
N12 ; top_shell_layers = 5
; perimeters = 3
