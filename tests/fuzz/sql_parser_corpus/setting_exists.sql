SELECT * FROM Parametres
 WHERE `Agence` = :Agence 
 AND `Utilisateur` = :Utilisateur 
 AND `Section` = :Section 
 AND `Cle` = :Cle 
 AND `ValeurType` = :ValeurType 